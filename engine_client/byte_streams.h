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

// The codec's access to the library's own streams (see stream_cursors.h).
class BufferCursor;
class VectorSink;

// Zero bytes that bring `position` to a multiple of `alignment`; none for an
// alignment of 0 or 1.
inline size_t PaddingFor(size_t position, uint8_t alignment) {
  if (alignment <= 1) return 0;
  const size_t mod = position % alignment;
  return mod == 0 ? 0 : alignment - mod;
}

// The library's own writer's vector as the codec writes it: while a session
// is open, the vector may hold a window of zero bytes past the bytes written,
// which are written through a cursor (padding only moves it). Closing the
// outermost session trims the window, so that outside the codec the vector
// holds exactly the bytes written. The codec may take the span out, write
// through it, and hand it back before anything else writes.
class WriteWindow {
 public:
  // Payloads longer than this are appended rather than copied into a window,
  // so that large ones are written once.
  static constexpr size_t kMaxWindow = 4096;

  // The cursor last: it alone changes with every byte, and a copy of the
  // span that reads it apart from the rest is not held up by the store that
  // moved it.
  struct Span {
    uint8_t* start = nullptr;
    uint8_t* limit = nullptr;
    uint8_t* cursor = nullptr;

    size_t Position() const { return static_cast<size_t>(cursor - start); }
  };

  bool open() const { return sessions_ > 0; }

  void Open(std::vector<uint8_t>* out) {
    if (sessions_++ > 0) return;
    start_ = out->size();
    refused_ = false;
    span_.start = out->data();
    span_.cursor = span_.limit = span_.start + out->size();
    window_ = 64;
  }
  // Closing the outermost session of a refused value leaves, in place of
  // everything written since that session opened, one zero byte: a null.
  void Close(std::vector<uint8_t>* out) {
    if (--sessions_ > 0) return;
    if (refused_) {
      out->resize(start_ + 1);
      (*out)[start_] = 0;
    } else {
      out->resize(span_.Position());
    }
    span_.start = out->data();
    span_.cursor = span_.limit = span_.start + out->size();
  }

  // Marks what the outermost session writes as refused as a whole; returns
  // whether it was not marked before. REQUIRES: open().
  bool Refuse() {
    const bool first = !refused_;
    refused_ = true;
    return first;
  }

  // Bytes written. REQUIRES: open().
  size_t Position() const { return span_.Position(); }

  // At least `count` writable bytes at the cursor, zero until written.
  // REQUIRES: open().
  uint8_t* Claim(std::vector<uint8_t>* out, size_t count) {
    if (static_cast<size_t>(span_.limit - span_.cursor) < count) {
      Grow(out, count);
    }
    return span_.cursor;
  }
  void Advance(size_t count) { span_.cursor += count; }
  void Byte(std::vector<uint8_t>* out, uint8_t byte) {
    *Claim(out, 1) = byte;
    ++span_.cursor;
  }
  void Bytes(std::vector<uint8_t>* out, const uint8_t* source, size_t count);

  Span& span() { return span_; }

 private:
  void Grow(std::vector<uint8_t>* out, size_t count);

  Span span_;
  // The size of the next window opened beyond the vector's capacity.
  size_t window_ = 64;
  int sessions_ = 0;
  // Of the outermost session: the vector's size when it opened, and whether
  // its value was refused.
  size_t start_ = 0;
  bool refused_ = false;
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
  // message cannot hold instead of allocating for them. A reader that cannot
  // tell is read with the three operations above, as stream_cursors.h says
  // ("Readers that cannot tell their size"): what it decodes is a function of
  // its bytes, and the memory it takes stays a bounded step ahead of what it
  // delivered.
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
// The standard serializer reads an object of exactly this class in place,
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
    location_ += internal::PaddingFor(location_, alignment);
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
  friend class internal::BufferCursor;

  const uint8_t* const bytes_;
  const size_t size_;
  size_t location_ = 0;
};

// Appends to a vector owned by the caller, which must outlive the writer.
// The standard serializer appends to the vector of an object of exactly this
// class in place; a subclass is written through its virtual operations.
class ByteBufferStreamWriter : public ByteStreamWriter {
 public:
  explicit ByteBufferStreamWriter(std::vector<uint8_t>* buffer)
      : buffer_(buffer) {}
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
    const size_t size = window_.open() ? window_.Position() : buffer_->size();
    for (size_t i = internal::PaddingFor(size, alignment); i > 0; --i) {
      WriteByte(0);
    }
  }

 private:
  friend class internal::VectorSink;

  std::vector<uint8_t>* const buffer_;
  internal::WriteWindow window_;
};

}  // namespace flutter

#endif  // ENGINE_CLIENT_BYTE_STREAMS_H_
