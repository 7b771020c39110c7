// Byte streams that the standard message codec reads from and writes to, and
// their implementations over a message buffer.

#ifndef ENGINE_CLIENT_BYTE_STREAMS_H_
#define ENGINE_CLIENT_BYTE_STREAMS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace flutter {

// Reads a message front to back. A read that would pass the end of the message
// prints one line on the standard error stream, copies nothing, leaves the
// position where it was, and returns normally.
class ByteStreamReader {
 public:
  virtual ~ByteStreamReader() = default;
  // Returns 0 at or past the end.
  virtual uint8_t ReadByte() = 0;
  // Leaves `destination` untouched when fewer than `count` bytes remain.
  virtual void ReadBytes(uint8_t* destination, size_t count) = 0;
  // Moves forward to the next multiple of `alignment` (counted from the start
  // of the message) without looking at the bytes or checking the bound. An
  // alignment of 0 or 1 leaves the position.
  virtual void ReadAlignment(uint8_t alignment) = 0;
  // Bytes left before the end of the message (0 once the position is at or
  // past it). Decoders use it to refuse declared lengths the message cannot
  // hold instead of allocating for them.
  virtual size_t RemainingBytes() const = 0;
  // For readers over a message held in memory: the address of the next
  // `count` bytes, with the position moved past them, so that a decoder can
  // copy a large payload straight into its final storage. The bytes stay
  // valid as long as the message. Returns null, without moving or printing,
  // when the reader has no such view or fewer than `count` bytes remain; the
  // caller then reads with ReadBytes.
  virtual const uint8_t* ReadInPlace(size_t count) {
    static_cast<void>(count);
    return nullptr;
  }
};

class ByteStreamWriter {
 public:
  virtual ~ByteStreamWriter() = default;
  virtual void WriteByte(uint8_t byte) = 0;
  virtual void WriteBytes(const uint8_t* source, size_t count) = 0;
  // Appends zero bytes, one WriteByte each, up to the next multiple of
  // `alignment` of the output's length. An alignment of 0 or 1 appends
  // nothing.
  virtual void WriteAlignment(uint8_t alignment) = 0;
};

// Reads from a buffer it does not own; the buffer must outlive the reader.
class ByteBufferStreamReader : public ByteStreamReader {
 public:
  ByteBufferStreamReader(const uint8_t* bytes, size_t size);
  ~ByteBufferStreamReader() override = default;

  ByteBufferStreamReader(const ByteBufferStreamReader&) = delete;
  ByteBufferStreamReader& operator=(const ByteBufferStreamReader&) = delete;

  uint8_t ReadByte() override;
  void ReadBytes(uint8_t* destination, size_t count) override;
  void ReadAlignment(uint8_t alignment) override;
  size_t RemainingBytes() const override;
  const uint8_t* ReadInPlace(size_t count) override;

 private:
  const uint8_t* const bytes_;
  const size_t size_;
  size_t location_ = 0;
};

// Appends to a vector owned by the caller, which must outlive the writer.
class ByteBufferStreamWriter : public ByteStreamWriter {
 public:
  explicit ByteBufferStreamWriter(std::vector<uint8_t>* buffer);
  ~ByteBufferStreamWriter() override = default;

  ByteBufferStreamWriter(const ByteBufferStreamWriter&) = delete;
  ByteBufferStreamWriter& operator=(const ByteBufferStreamWriter&) = delete;

  void WriteByte(uint8_t byte) override;
  void WriteBytes(const uint8_t* source, size_t count) override;
  void WriteAlignment(uint8_t alignment) override;

 private:
  std::vector<uint8_t>* const buffer_;
};

}  // namespace flutter

#endif  // ENGINE_CLIENT_BYTE_STREAMS_H_
