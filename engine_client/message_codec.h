// Turns channel messages into values and back.

#ifndef ENGINE_CLIENT_MESSAGE_CODEC_H_
#define ENGINE_CLIENT_MESSAGE_CODEC_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine_client/encodable_value.h"

namespace flutter {

// Codecs are shared by every channel that uses them and must be usable from
// the platform thread at any time; implementations hold no per-call state.
class MessageCodec {
 public:
  virtual ~MessageCodec() = default;

  // None when the bytes cannot be decoded.
  std::unique_ptr<EncodableValue> DecodeMessage(const uint8_t* message,
                                                size_t message_size) const {
    return DecodeMessageInternal(message, message_size);
  }
  std::unique_ptr<EncodableValue> DecodeMessage(
      const std::vector<uint8_t>& message) const {
    return DecodeMessageInternal(message.data(), message.size());
  }

  std::unique_ptr<std::vector<uint8_t>> EncodeMessage(
      const EncodableValue& message) const {
    return EncodeMessageInternal(message);
  }

 protected:
  virtual std::unique_ptr<EncodableValue> DecodeMessageInternal(
      const uint8_t* message, size_t message_size) const = 0;
  virtual std::unique_ptr<std::vector<uint8_t>> EncodeMessageInternal(
      const EncodableValue& message) const = 0;
};

}  // namespace flutter

#endif  // ENGINE_CLIENT_MESSAGE_CODEC_H_
