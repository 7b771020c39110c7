// A named channel whose handler sees and answers decoded values.

#ifndef ENGINE_CLIENT_MESSAGE_CHANNEL_H_
#define ENGINE_CLIENT_MESSAGE_CHANNEL_H_

#include <functional>
#include <string>

#include "engine_client/binary_messenger.h"
#include "engine_client/encodable_value.h"
#include "engine_client/message_codec.h"

namespace flutter {

// Answers a decoded incoming message; encodes the value with the channel's
// codec. May be called from any thread, like the byte reply it wraps.
using ValueReply = std::function<void(const EncodableValue& reply)>;

// Handles one decoded incoming message.
using ValueHandler =
    std::function<void(const EncodableValue& message, const ValueReply& reply)>;

// Binds a channel name to a codec on a messenger. Neither the messenger nor
// the codec is owned; both must outlive the channel's registration.
class MessageChannel {
 public:
  MessageChannel(BinaryMessenger* messenger, std::string name,
                 const MessageCodec* codec);
  ~MessageChannel() = default;

  MessageChannel(const MessageChannel&) = delete;
  MessageChannel& operator=(const MessageChannel&) = delete;

  // Installs `handler` on the messenger; an empty handler clears the channel.
  // A message the codec cannot decode prints
  // "Unable to decode message on channel <name>" and is answered empty.
  void SetMessageHandler(ValueHandler handler) const;

  const std::string& name() const { return name_; }

 private:
  BinaryMessenger* const messenger_;
  const std::string name_;
  const MessageCodec* const codec_;
};

}  // namespace flutter

#endif  // ENGINE_CLIENT_MESSAGE_CHANNEL_H_
