// Byte streams that the standard message codec reads from and writes to, and
// their implementations over a message buffer.

#ifndef ENGINE_CLIENT_BYTE_STREAMS_H_
#define ENGINE_CLIENT_BYTE_STREAMS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace flutter {

namespace internal {

// The standard codec's direct access to the library's own streams.
struct CodecAccess;

// For the library's own writer only, where the codec knows the output
// position: every byte that something other than the standard serializer
// writes between two standard values (a serializer extension's tag and
// headers) counts as one more level, an estimate that is never lower than the
// number of custom values actually nested there.
struct WriteNesting {
  // Output length at which depth `mark_depth` was last known.
  size_t mark = 0;
  int mark_depth = 0;
  // Where the element of the innermost list or map being written started; a
  // value found too deep inside it replaces that whole element by null.
  size_t element_start = 0;
  // Whether such a value was found inside the current element.
  bool refused = false;
};

// The library's own writer's vector as the codec writes it: while a session
// is open, the vector may hold a window of zero bytes past the bytes written,
// which are written through a cursor (padding only moves it). Closing the
// outermost session trims the window, so that outside the codec the vector
// holds exactly the bytes written.
class WriteWindow {
 public:
  // Payloads longer than this are appended rather than copied into a window,
  // so that large ones are written once.
  static constexpr size_t kMaxWindow = 4096;

  bool open() const { return sessions_ > 0; }

  void Open(std::vector<uint8_t>* out) {
    if (sessions_++ > 0) return;
    start_ = out->data();
    cursor_ = limit_ = start_ + out->size();
    window_ = 64;
  }
  void Close(std::vector<uint8_t>* out) {
    if (--sessions_ > 0) return;
    out->resize(Position());
    limit_ = cursor_;
  }

  // Bytes written. REQUIRES: open().
  size_t Position() const { return static_cast<size_t>(cursor_ - start_); }

  // At least `count` writable bytes at the cursor, zero until written.
  // REQUIRES: open().
  uint8_t* Claim(std::vector<uint8_t>* out, size_t count) {
    if (static_cast<size_t>(limit_ - cursor_) < count) Grow(out, count);
    return cursor_;
  }
  void Advance(size_t count) { cursor_ += count; }
  void Byte(std::vector<uint8_t>* out, uint8_t byte) {
    *Claim(out, 1) = byte;
    ++cursor_;
  }
  void Bytes(std::vector<uint8_t>* out, const uint8_t* source, size_t count);
  // Takes back what was written after `position`, zeroing it again.
  void Rewind(size_t position);

 private:
  void Grow(std::vector<uint8_t>* out, size_t count);

  uint8_t* start_ = nullptr;
  uint8_t* cursor_ = nullptr;
  uint8_t* limit_ = nullptr;
  // The size of the next window opened beyond the vector's capacity.
  size_t window_ = 64;
  int sessions_ = 0;
};

}  // namespace internal

// Reads a message front to back. A read that would pass the end of the message
// prints one line on the standard error stream, copies nothing, leaves the
// position where it was, and returns normally.
class ByteStreamReader {
 public:
  // Returned by RemainingBytes when the reader cannot tell.
  static constexpr size_t kUnknownRemainingBytes = static_cast<size_t>(-1);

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
  // past it), or kUnknownRemainingBytes, the default, for a reader that does
  // not know. Decoders use a known count to refuse declared lengths the
  // message cannot hold instead of allocating for them. With an unknown count
  // they read with the three operations above, reserving memory only a
  // bounded step ahead of the bytes already read, and tell a failed read by
  // the destination it left untouched: large payloads are read in steps into
  // prefilled memory, and the tags of list and map elements with ReadBytes
  // into a prefilled byte, so that a count beyond the message ends after a
  // bounded number of failed reads.
  virtual size_t RemainingBytes() const { return kUnknownRemainingBytes; }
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
// The standard serializer reads an object of exactly this class directly,
// without calling its virtual operations; a subclass is read through them.
class ByteBufferStreamReader : public ByteStreamReader {
 public:
  ByteBufferStreamReader(const uint8_t* bytes, size_t size)
      : bytes_(bytes), size_(size) {}
  ~ByteBufferStreamReader() override = default;

  ByteBufferStreamReader(const ByteBufferStreamReader&) = delete;
  ByteBufferStreamReader& operator=(const ByteBufferStreamReader&) = delete;

  uint8_t ReadByte() override {
    if (location_ >= size_) {
      ReportInvalidRead();
      return 0;
    }
    return bytes_[location_++];
  }
  void ReadBytes(uint8_t* destination, size_t count) override {
    if (location_ > size_ || count > size_ - location_) {
      ReportInvalidRead();
      return;
    }
    if (count == 0) return;
    std::memcpy(destination, bytes_ + location_, count);
    location_ += count;
  }
  void ReadAlignment(uint8_t alignment) override {
    if (alignment == 0) return;
    const size_t mod = location_ % alignment;
    if (mod != 0) location_ += alignment - mod;
  }
  size_t RemainingBytes() const override {
    return location_ < size_ ? size_ - location_ : 0;
  }
  const uint8_t* ReadInPlace(size_t count) override {
    if (count > RemainingBytes()) return nullptr;
    const uint8_t* bytes = bytes_ + location_;
    location_ += count;
    return bytes;
  }

  // Prints the line of a read past the end.
  static void ReportInvalidRead();

 private:
  friend struct internal::CodecAccess;

  const uint8_t* const bytes_;
  const size_t size_;
  size_t location_ = 0;
};

// Appends to a vector owned by the caller, which must outlive the writer.
// The standard serializer appends to the vector of an object of exactly this
// class directly; a subclass is written through its virtual operations.
class ByteBufferStreamWriter : public ByteStreamWriter {
 public:
  explicit ByteBufferStreamWriter(std::vector<uint8_t>* buffer)
      : buffer_(buffer) {
    nesting_.mark = nesting_.element_start = buffer->size();
  }
  ~ByteBufferStreamWriter() override = default;

  ByteBufferStreamWriter(const ByteBufferStreamWriter&) = delete;
  ByteBufferStreamWriter& operator=(const ByteBufferStreamWriter&) = delete;

  // While the codec writes (an extension writing its tags), into its window.
  void WriteByte(uint8_t byte) override {
    if (window_.open()) {
      window_.Byte(buffer_, byte);
    } else {
      buffer_->push_back(byte);
    }
  }
  void WriteBytes(const uint8_t* source, size_t count) override {
    if (count == 0) return;
    if (window_.open()) {
      window_.Bytes(buffer_, source, count);
    } else {
      buffer_->insert(buffer_->end(), source, source + count);
    }
  }
  void WriteAlignment(uint8_t alignment) override {
    if (alignment == 0) return;
    const size_t size = window_.open() ? window_.Position() : buffer_->size();
    const size_t mod = size % alignment;
    if (mod == 0) return;
    for (size_t i = mod; i < alignment; ++i) {
      WriteByte(0);
    }
  }

 private:
  friend struct internal::CodecAccess;

  std::vector<uint8_t>* const buffer_;
  internal::WriteNesting nesting_;
  internal::WriteWindow window_;
};

}  // namespace flutter

#endif  // ENGINE_CLIENT_BYTE_STREAMS_H_
