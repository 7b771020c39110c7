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
// so that decoding never allocates far beyond the message's own size. From a
// reader that cannot tell its remaining bytes, such a value ends where its
// reads are found to have failed (see ByteStreamReader::RemainingBytes).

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
  // One nesting rule for reading and writing, so that whatever is written
  // reads back the same and nothing unreadable is sent. The message's value
  // is at depth 0; the elements of a list, the keys and values of a map and
  // the body of a custom value are one level deeper than what holds them. A
  // value that can hold others (a list, a map, or any tag an extension reads)
  // at depth kMaxNestingDepth or deeper is refused with a failure line: the
  // reader reads null in its place and leaves its body unread; the writer
  // writes null for the whole element of the innermost list or map that
  // holds it (for the whole message when none does). Values that cannot nest
  // are read and written at any depth up to the bound.
  //
  // The reader counts levels per thread, so the bound holds through an
  // extension's overrides without their cooperation. The writer sees custom
  // values only through the library's own writer, where every byte an
  // extension writes between two standard values counts as one level (never
  // fewer than the custom values nested there); through another writer only
  // lists and maps are counted.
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
  friend struct internal::CodecAccess;

  // Reads the body of a value whose tag has already been read.
  virtual EncodableValue ReadValueOfType(uint8_t type,
                                         ByteStreamReader* stream) const;

  // ReadValue and ReadValueOfType for an extension that only adds tags: one
  // whose ReadValueOfType handles some tags above 14 and hands every other
  // tag to the standard ReadValueOfType unchanged, and whose object is of
  // exactly that class (a subclass may override more). The values of the
  // standard tags nested in the value are read here, without the virtual
  // call per element; only the other tags reach the virtual ReadValueOfType.
  // For such an extension the result is the same.
  EncodableValue ReadValueDirect(ByteStreamReader* stream) const;
  EncodableValue ReadValueOfTypeDirect(uint8_t type,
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
