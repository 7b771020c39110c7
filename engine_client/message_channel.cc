/*
 * Puts a codec between a messenger's byte messages and a handler of decoded values: incoming bytes
 * are decoded for the handler, and its answer is encoded into the byte reply.
 */
#include "engine_client/message_channel.h"

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace flutter {

MessageChannel::MessageChannel(BinaryMessenger* messenger, std::string name,
                               const MessageCodec* codec)
    : messenger_(messenger), name_(std::move(name)), codec_(codec) {}

void MessageChannel::SetMessageHandler(ValueHandler handler) const {
  if (!handler) {
    messenger_->SetMessageHandler(name_, nullptr);
    return;
  }
  // The closure gets copies of the codec pointer and the name, not this, so it does not depend on
  // the MessageChannel object staying alive.
  const MessageCodec* codec = codec_;
  std::string name = name_;
  messenger_->SetMessageHandler(
      name_,
      [handler = std::move(handler), codec, name = std::move(name)](
          const uint8_t* message, size_t message_size, const ByteReply& reply) {
        std::unique_ptr<EncodableValue> value =
            codec->DecodeMessage(message, message_size);
        if (!value) {
          std::fprintf(stderr, "Unable to decode message on channel %s\n",
                       name.c_str());
          reply(nullptr, 0);
          return;
        }
        // Holds its own copy of reply, so a handler may keep value_reply and answer later; *value
        // lasts only until this call returns.
        ValueReply value_reply = [reply, codec](const EncodableValue& answer) {
          std::unique_ptr<std::vector<uint8_t>> bytes =
              codec->EncodeMessage(answer);
          if (!bytes) {
            std::fprintf(stderr, "Unable to encode reply\n");
            reply(nullptr, 0);
            return;
          }
          reply(bytes->data(), bytes->size());
        };
        handler(*value, value_reply);
      });
}

}  // namespace flutter
