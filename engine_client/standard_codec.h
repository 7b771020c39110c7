// The standard message format: the serializer that writes and reads one
// value's tag and body, and the message codec that channels use.
//
// The serializer is the extension point for plugins: a subclass writes its own
// custom values under tags 15 to 255 and hands everything else back to the
// standard behaviour. Every element of a list or map goes through the virtual
// WriteValue, and is read with its tag and the virtual ReadValueOfType, so an
// extension's types work at any depth and the extension sees every value. Only
// for the standard serializer itself, whose virtual operations are the
// standard code, does the codec read and write elements in place.
//
// Failures (a read past the end, an unknown tag, a custom value without an
// extension, nesting beyond the bound below) print one line on the standard
// error stream and yield a neutral result; nothing is thrown. A string, byte
// list or typed list whose declared length exceeds the rest of the message
// reads as empty, and a list or map stops at the end of the message, so that
// decoding never allocates far beyond the message's own size. A reader that
// cannot tell its remaining bytes is read as stream_cursors.h says ("Readers
// that cannot tell their size"): as a function of its bytes, and within what
// it delivered and one bounded step.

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

namespace internal {
// The codec's calls of a serializer's virtual operations.
struct Dispatcher;
}  // namespace internal

// Stateless; one shared default instance lives until process exit.
class StandardCodecSerializer {
 public:
  // One nesting rule for reading and writing, applied alike whatever the
  // reader or writer, so that whatever is written reads back the same and
  // nothing unreadable is sent. It counts the levels that both sides see:
  // the message's value is at depth 0; the elements of a list and the keys
  // and values of a map are one level deeper than the list or map; the
  // values an extension reads or writes through the serializer for the body
  // of a custom value that is a list or map element are one level deeper
  // than that element, and for any other custom value (the message's value,
  // or one inside another custom value) at its own depth. The reader reads a
  // list or map at depth kMaxNestingDepth or deeper as null, after a failure
  // line, and leaves its body unread. The writer refuses a value that is or
  // holds such a list or map as a whole: the library's own writer leaves a
  // single null, after a failure line, in place of everything written for
  // the value of its outermost session (for an encoded message, the message);
  // another writer, which cannot take back what it wrote, is spared the
  // refusal of lists and maps by looking for them first, and has a list or
  // map beyond the bound in the body of a custom value written as null in
  // its place. Other values are read and written at any depth.
  //
  // Custom values that an extension writes straight into its own (its
  // WriteValue calling itself) do not pass the serializer, so no writer sees
  // them; the reader, which must bound its recursion through an extension,
  // refuses a custom value (reading null and leaving its body unread) when
  // kMaxNestingDepth custom values already lie directly around it, each the
  // body of the next.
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
  friend struct internal::Dispatcher;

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
