// The few primitives that the standard codec reads and writes with, over the
// library's own buffer streams in place and over any other stream through its
// virtual calls. The wire format (sizes, alignment, tags and the nesting rule)
// is written once above them, in standard_codec.cc; nothing here knows it.
// Internal to the codec.
//
// Cursors and sinks are small values: a loop works on a copy of its own,
// whose state the compiler can keep in registers, and hands it back.
//
// A cursor reads for one session of the codec:
//   Byte()           the next byte; 0 after a failed read
//   Number<T>()      a T from the next sizeof(T) bytes; 0 after a failed read
//   Read(to, count)  `count` bytes into `to`; a failed read leaves `to` as it
//                    was (a count of 0 fails only past the end)
//   InPlace(count)   the address of the next `count` bytes with the position
//                    moved past them, or null (nothing moved, nothing
//                    printed) when the reader does not lend them
//   Align(w)         moves to the next multiple of w without looking
//   Remaining()      bytes left, or ByteStreamReader::kUnknownRemainingBytes
//   ByteIfAny(b)     (size known) the next byte into *b, or false after the
//                    failure line at the end of the message
//   ReportFailedRead()  the line of a read that the message cannot satisfy
//   Release(), Reacquire()  hand the position to the reader object before
//                    other code (a serializer extension) reads from it, and
//                    take it up again after
// A session creates its first cursor with (stream, unsized), `unsized` being
// what the session knows of the end of a reader that cannot tell its size.
// A failed read is one past the end of the message: the library's reader
// prints its line, another reader does what it does.
//
// A sink writes for one session: Byte(b), Bytes(source, count), Align(w)
// (zero bytes up to a multiple of w), Number(x), Release(), Reacquire(). The
// session opens its first sink with Open(stream) and ends it with Close().
//   Refuse()         marks the value of the outermost session on the stream
//                    as refused, where the stream can take back what was
//                    written (the library's writer: that session then leaves
//                    a null in its place); returns whether the refusal is new,
//                    so that its failure line is printed once
//   kTakesBack       whether Refuse() takes back what was written

#ifndef ENGINE_CLIENT_STREAM_CURSORS_H_
#define ENGINE_CLIENT_STREAM_CURSORS_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "base/compiler.h"
#include "engine_client/byte_streams.h"

namespace flutter::internal {

// ---- Reading
// -----------------------------------------------------------------

struct UnsizedReading;

// The library's own reader, read in place: its message and position are held
// here while the codec reads, and handed back by Release.
class BufferCursor {
 public:
  // Whether Remaining() can be unknown.
  static constexpr bool kMayNotKnowSize = false;

  BufferCursor(ByteStreamReader* stream, UnsizedReading*)
      : reader_(static_cast<ByteBufferStreamReader*>(stream)),
        bytes_(reader_->bytes_),
        size_(reader_->size_),
        position_(reader_->location_) {}

  void Release() { reader_->location_ = position_; }
  void Reacquire() { position_ = reader_->location_; }

  VELMO_ALWAYS_INLINE uint8_t Byte() {
    if (position_ < size_) return bytes_[position_++];
    ReportFailedRead();
    return 0;
  }
  template <typename T>
  VELMO_ALWAYS_INLINE T Number() {
    T number{};
    if (const uint8_t* bytes = InPlace(sizeof(T))) {
      std::memcpy(&number, bytes, sizeof(T));
    } else {
      ReportFailedRead();
    }
    return number;
  }
  VELMO_ALWAYS_INLINE void Read(uint8_t* to, size_t count) {
    const uint8_t* bytes = InPlace(count);
    if (bytes == nullptr) {
      ReportFailedRead();
    } else if (count != 0) {
      std::memcpy(to, bytes, count);
    }
  }
  VELMO_ALWAYS_INLINE const uint8_t* InPlace(size_t count) {
    if (position_ > size_ || count > size_ - position_) return nullptr;
    const uint8_t* bytes = bytes_ + position_;
    position_ += count;
    return bytes;
  }
  VELMO_ALWAYS_INLINE void Align(uint8_t alignment) {
    position_ += PaddingFor(position_, alignment);
  }
  size_t Remaining() const { return position_ < size_ ? size_ - position_ : 0; }
  VELMO_ALWAYS_INLINE bool ByteIfAny(uint8_t* byte) {
    if (position_ < size_) {
      *byte = bytes_[position_++];
      return true;
    }
    ReportFailedRead();
    return false;
  }
  static void ReportFailedRead() {
    ByteBufferStreamReader::ReportInvalidRead();
  }

 private:
  ByteBufferStreamReader* reader_;
  const uint8_t* bytes_;
  size_t size_;
  size_t position_;
};

// ---- Readers that cannot tell their size
//
// A reader that does not override ByteStreamReader::RemainingBytes cannot
// say where its message ends: past the end, ReadByte gives 0 and ReadBytes
// leaves its destination as it was. Decoding it is still a function of its
// bytes alone, reads every valid message exactly as the library's reader
// does, and takes memory only a bounded step ahead of what the reader
// delivered. This is all of the codec that exists for such readers:
//
//   - Payloads (strings, byte and typed lists) of kSmallestCheckedBytes or
//     more are read in steps (StreamCursor::ReadInSteps), each no larger
//     than what was read before it (kFirstStepBytes at first), with the
//     kFailedReadMark written into its last bytes first: a step that still
//     holds the mark was not delivered, and the payload then reads as empty,
//     as the library's reader reads a payload longer than the rest of its
//     message. A shorter payload is one read, sized to its declared length:
//     where that read fails its content stays zero.
//   - Element tags are read with ReadByte, so that an element past the end
//     reads as null, like a null on the wire. Of the null elements read in a
//     row (UnsizedReading::null_run) every kNullsBeforeProbe-th is followed
//     by a probe: the next tag is read with ReadBytes into a byte prefilled
//     with kProbeFill. A probe that comes back with any other byte shows
//     that the reader delivered every null before it, and the elements go
//     on; one that comes back unchanged is taken as the end of the message:
//     the list or map ends there without the nulls not shown delivered, and
//     so does every list or map still open in the decoding (ElementTags).
//
// Valid data reads otherwise than through the library's reader only where a
// payload step ends with exactly the mark's bytes, or where a tag kProbeFill
// (unknown to the standard serializer, the last an extension would take)
// follows a multiple of kNullsBeforeProbe nulls in a row: both are taken for
// the end of the message.

// What a decoding from a reader of unknown size knows of the reader's end,
// shared by every list and map of one session.
struct UnsizedReading {
  // Element tags read as null since the reader last showed that it
  // delivered what was read.
  int null_run = 0;
  // Whether a probe found the end of the message.
  bool end_found = false;
};

// Any other reader, through its virtual operations.
class StreamCursor {
 public:
  static constexpr bool kMayNotKnowSize = true;

  StreamCursor(ByteStreamReader* stream, UnsizedReading* unsized)
      : stream_(stream),
        knows_size_(stream->RemainingBytes() !=
                    ByteStreamReader::kUnknownRemainingBytes),
        unsized_(unsized) {}

  void Release() {}
  void Reacquire() {}

  uint8_t Byte() { return stream_->ReadByte(); }
  template <typename T>
  T Number() {
    uint8_t bytes[sizeof(T)] = {};
    stream_->ReadBytes(bytes, sizeof(T));
    T number;
    std::memcpy(&number, bytes, sizeof(T));
    return number;
  }
  void Read(uint8_t* to, size_t count) { stream_->ReadBytes(to, count); }
  const uint8_t* InPlace(size_t count) { return stream_->ReadInPlace(count); }
  void Align(uint8_t alignment) { stream_->ReadAlignment(alignment); }
  size_t Remaining() const {
    return knows_size_ ? stream_->RemainingBytes()
                       : ByteStreamReader::kUnknownRemainingBytes;
  }
  bool ByteIfAny(uint8_t* byte) {
    if (stream_->RemainingBytes() == 0) {
      ReportFailedRead();
      return false;
    }
    *byte = stream_->ReadByte();
    return true;
  }
  static void ReportFailedRead() {
    ByteBufferStreamReader::ReportInvalidRead();
  }

  // For a reader of unknown size: what the session knows of its end.
  UnsizedReading& unsized() { return *unsized_; }

  // For a reader of unknown size: reads one byte (a tag) into `*tag` with
  // ReadBytes, prefilled with kProbeFill, and returns whether it surely came
  // from the reader.
  bool Probe(uint8_t* tag) {
    *tag = kProbeFill;
    stream_->ReadBytes(tag, 1);
    return *tag != kProbeFill;
  }

  // For a reader of unknown size: `count` elements into `*out`, or none when
  // the reader did not deliver them all.
  template <typename Container>
  void ReadInSteps(size_t count, Container* out);

  static constexpr size_t kFirstStepBytes = 1024;
  static constexpr size_t kSmallestCheckedBytes = 16;
  static constexpr int kNullsBeforeProbe = 64;
  static constexpr uint8_t kProbeFill = 0xff;
  // Bytes unlike any that data holds without being made to.
  static constexpr uint8_t kFailedReadMark[kSmallestCheckedBytes] = {
      0x9c, 0x3b, 0xe1, 0x07, 0x5d, 0xa8, 0x26, 0xf3,
      0x41, 0xbe, 0x7a, 0x0d, 0xc5, 0x62, 0x19, 0xd4};

 private:
  ByteStreamReader* stream_;
  bool knows_size_;
  // The session's.
  UnsizedReading* unsized_;
};

template <typename Container>
void StreamCursor::ReadInSteps(size_t count, Container* out) {
  using Element = typename Container::value_type;
  constexpr size_t kElement = sizeof(Element);
  // Sizes on the wire have at most 32 bits.
  count = std::min<size_t>(count, UINT32_MAX);
  const size_t total = count * kElement;
  if (total == 0) {
    uint8_t unused = 0;
    stream_->ReadBytes(&unused, 0);
    return;
  }
  if (const uint8_t* lent = stream_->ReadInPlace(total)) {
    out->resize(count);
    std::memcpy(&(*out)[0], lent, total);
    return;
  }
  if (total < kSmallestCheckedBytes) {
    out->resize(count);
    stream_->ReadBytes(reinterpret_cast<uint8_t*>(&(*out)[0]), total);
    return;
  }
  size_t done = 0;
  while (done < total) {
    const size_t left = total - done;
    size_t step = std::min(left, std::max(kFirstStepBytes, done));
    if (left - step < kSmallestCheckedBytes) step = left;
    out->resize((done + step) / kElement);
    uint8_t* const bytes = reinterpret_cast<uint8_t*>(&(*out)[0]) + done;
    uint8_t* const mark = bytes + step - kSmallestCheckedBytes;
    std::memcpy(mark, kFailedReadMark, kSmallestCheckedBytes);
    stream_->ReadBytes(bytes, step);
    if (std::memcmp(mark, kFailedReadMark, kSmallestCheckedBytes) == 0) {
      Container().swap(*out);
      return;
    }
    done += step;
  }
}

// The tags of the elements of one list or map, for either cursor. A reader
// that knows its remaining bytes ends the elements at the end of the message,
// after the failure line; for one that cannot tell, see "Readers that cannot
// tell their size" above.
template <typename Cursor>
class ElementTags {
 public:
  explicit ElementTags(Cursor& cursor)
      : cursor_(cursor),
        unknown_(Cursor::kMayNotKnowSize &&
                 cursor.Remaining() ==
                     ByteStreamReader::kUnknownRemainingBytes) {}

  // The tag of the next element (a list's element or a map's key), or false
  // when the elements end here. `read` is the number of elements read so far
  // (keys and values alike in a map).
  VELMO_ALWAYS_INLINE bool Next(uint8_t* tag, size_t read) {
    if (!unknown_) return cursor_.ByteIfAny(tag);
    return NextUnsized(tag, read);
  }
  // The tag of a map's value, which follows its key whatever remains.
  VELMO_ALWAYS_INLINE bool NextValue(uint8_t* tag, size_t read) {
    if (!unknown_) {
      *tag = cursor_.Byte();
      return true;
    }
    return NextUnsized(tag, read);
  }

  // Whether the end of the message was found among these elements.
  bool EndFound() const { return end_found_; }
  // Of `read` elements, how many to keep: all, unless the end was found;
  // then those up to the last one shown delivered.
  size_t Kept(size_t read) const { return end_found_ ? delivered_ : read; }

 private:
  bool NextUnsized(uint8_t* tag, size_t read) {
    if constexpr (Cursor::kMayNotKnowSize) {
      UnsizedReading& unsized = cursor_.unsized();
      if (unsized.end_found) {
        end_found_ = true;
        return false;
      }
      if (unsized.null_run != 0 &&
          unsized.null_run % Cursor::kNullsBeforeProbe == 0) {
        if (!cursor_.Probe(tag)) {
          unsized.end_found = end_found_ = true;
          return false;
        }
      } else {
        *tag = cursor_.Byte();
        if (*tag == 0) {
          ++unsized.null_run;
          return true;
        }
      }
      // A byte that the reader surely delivered: so was every byte before.
      unsized.null_run = 0;
      delivered_ = read + 1;
      return true;
    } else {
      static_cast<void>(tag);
      static_cast<void>(read);
      return false;
    }
  }

  Cursor& cursor_;
  const bool unknown_;
  bool end_found_ = false;
  // Elements up to and including the last one whose tag the reader surely
  // delivered.
  size_t delivered_ = 0;
};

// ---- Writing
// -----------------------------------------------------------------

// The library's own writer: its vector is written in place through the
// writer's window, open from Open to Close, so that what an extension writes
// through the writer meanwhile lands in the same window. The window's span is
// held here while the codec writes, and handed back by Release.
class VectorSink {
 public:
  static constexpr bool kTakesBack = true;

  static VectorSink Open(ByteStreamWriter* stream) {
    auto* writer = static_cast<ByteBufferStreamWriter*>(stream);
    writer->window_.Open(writer->buffer_);
    return VectorSink(writer);
  }
  void Close() {
    Release();
    window_->Close(out_);
  }

  // Only the cursor goes back: the window's start and limit change only
  // while the window holds the span (Claim).
  void Release() { window_->span().cursor = span_.cursor; }
  void Reacquire() { span_ = window_->span(); }
  bool Refuse() { return window_->Refuse(); }

  VELMO_ALWAYS_INLINE void Byte(uint8_t byte) {
    *Claim(1) = byte;
    ++span_.cursor;
  }
  VELMO_ALWAYS_INLINE void Bytes(const void* source, size_t count) {
    if (count == 0) return;
    if (count <= WriteWindow::kMaxWindow) {
      std::memcpy(Claim(count), source, count);
      span_.cursor += count;
      return;
    }
    Release();
    window_->Bytes(out_, static_cast<const uint8_t*>(source), count);
    Reacquire();
  }
  // The window's bytes are zero until written.
  VELMO_ALWAYS_INLINE void Align(uint8_t alignment) {
    const size_t padding = PaddingFor(span_.Position(), alignment);
    if (padding != 0) {
      Claim(padding);
      span_.cursor += padding;
    }
  }
  template <typename T>
  VELMO_ALWAYS_INLINE void Number(T number) {
    std::memcpy(Claim(sizeof(T)), &number, sizeof(T));
    span_.cursor += sizeof(T);
  }

 private:
  explicit VectorSink(ByteBufferStreamWriter* writer)
      : out_(writer->buffer_),
        window_(&writer->window_),
        span_(window_->span()) {}

  VELMO_ALWAYS_INLINE uint8_t* Claim(size_t count) {
    if (static_cast<size_t>(span_.limit - span_.cursor) < count) {
      Release();
      window_->Claim(out_, count);
      Reacquire();
    }
    return span_.cursor;
  }

  std::vector<uint8_t>* out_;
  WriteWindow* window_;
  WriteWindow::Span span_;
};

// Any other writer, through its virtual operations.
class StreamSink {
 public:
  static constexpr bool kTakesBack = false;

  static StreamSink Open(ByteStreamWriter* stream) {
    return StreamSink(stream);
  }
  void Close() {}

  void Release() {}
  void Reacquire() {}
  bool Refuse() { return true; }

  void Byte(uint8_t byte) { stream_->WriteByte(byte); }
  void Bytes(const void* source, size_t count) {
    if (count != 0) {
      stream_->WriteBytes(static_cast<const uint8_t*>(source), count);
    }
  }
  void Align(uint8_t alignment) { stream_->WriteAlignment(alignment); }
  template <typename T>
  void Number(T number) {
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &number, sizeof(T));
    stream_->WriteBytes(bytes, sizeof(T));
  }

 private:
  explicit StreamSink(ByteStreamWriter* stream) : stream_(stream) {}

  ByteStreamWriter* stream_;
};

}  // namespace flutter::internal

#endif  // ENGINE_CLIENT_STREAM_CURSORS_H_
