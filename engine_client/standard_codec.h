// The standard message format: the serializer that writes and reads one
// value's tag and body, and the message codec that channels use.
//
// The serializer is the extension point for plugins: a subclass writes its own
// custom values under tags 15 to 255 and hands everything else back to the
// standard behaviour. Nested list and map elements always go through the
// virtual WriteValue and ReadValueOfType, so an extension's types work at any
// depth.
//
// Failures (a read past the end, an unknown tag, a custom value without an
// extension, nesting deeper than kMaxNestingDepth) print one line on the
// standard error stream and yield a neutral result; nothing is thrown. A
// string, byte list or typed list whose declared length exceeds the rest of the
// message reads as empty, and a list or map stops at the end of the message,
// so that decoding never allocates far beyond the message's own size.

#ifndef ENGINE_CLIENT_STANDARD_CODEC_H_
#define ENGINE_CLIENT_STANDARD_CODEC_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine_client/byte_streams.h"
#include "engine_client/encodable_value.h"
#include "engine_client/message_codec.h"

namespace flutter {

// Stateless; one shared default instance lives until process exit.
class StandardCodecSerializer {
 public:
  // Lists and maps nested deeper than this decode as null after a failure
  // line, so that no message can exhaust the stack of the thread decoding it.
  // A ReadValue call made while another is in progress on the thread (an
  // extension reading a custom value's body) counts as a level too, so the
  // bound holds through extensions without their cooperation; past the bound
  // it reads only values of standard tags that cannot nest. Lists and maps
  // nested deeper than this are written as null after a failure line, so that
  // everything written reads back the same.
  static constexpr int kMaxNestingDepth = 64;

  StandardCodecSerializer() = default;
  virtual ~StandardCodecSerializer() = default;

  StandardCodecSerializer(const StandardCodecSerializer&) = delete;
  StandardCodecSerializer& operator=(const StandardCodecSerializer&) = delete;

  static const StandardCodecSerializer& GetInstance();

  // Reads one tag and returns the virtual ReadValueOfType of it.
  EncodableValue ReadValue(ByteStreamReader* stream) const;

  // Writes the tag and body of one value.
  virtual void WriteValue(const EncodableValue& value,
                          ByteStreamWriter* stream) const;

 protected:
  // Reads the body of a value whose tag has already been read.
  virtual EncodableValue ReadValueOfType(uint8_t type,
                                         ByteStreamReader* stream) const;

  // The size encoding: one byte below 254, else 254 and 16 bits, else 255 and
  // 32 bits (a larger size keeps its low 32 bits).
  size_t ReadSize(ByteStreamReader* stream) const;
  void WriteSize(size_t size, ByteStreamWriter* stream) const;
};

// A codec bound to one serializer. Codecs are created on first request and
// live until process exit.
class StandardMessageCodec : public MessageCodec {
 public:
  // The codec for `serializer`, or for the default serializer when none.
  // REQUIRES: called on the thread that sets up channels.
  static const StandardMessageCodec& GetInstance(
      const StandardCodecSerializer* serializer = nullptr);

  ~StandardMessageCodec() override = default;

  StandardMessageCodec(const StandardMessageCodec&) = delete;
  StandardMessageCodec& operator=(const StandardMessageCodec&) = delete;

 protected:
  // An absent pointer decodes to null. A failure raised by a serializer
  // extension (a malformed custom body) yields none after a failure line.
  std::unique_ptr<EncodableValue> DecodeMessageInternal(
      const uint8_t* message, size_t message_size) const override;
  std::unique_ptr<std::vector<uint8_t>> EncodeMessageInternal(
      const EncodableValue& message) const override;

 private:
  explicit StandardMessageCodec(const StandardCodecSerializer* serializer);

  const StandardCodecSerializer* const serializer_;
};

}  // namespace flutter

#endif  // ENGINE_CLIENT_STANDARD_CODEC_H_
