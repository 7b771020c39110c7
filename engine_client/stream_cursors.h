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
// A session creates its first cursor with (stream, fill), `fill` being where
// the session keeps a SecretFill once one is needed.
// A failed read is one past the end of the message: the library's reader
// prints its line, another reader does what it does.
//
// A sink writes for one session: Byte(b), Bytes(source, count), Align(w)
// (zero bytes up to a multiple of w), Number(x), Release(), Reacquire(). The
// session opens its first sink with Open(stream) and ends it with Close().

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

// A pseudo-random byte sequence (splitmix64) from a secret seed drawn from
// the system's random source: what a read that failed left in a prefilled
// destination is told from data by it, and no data can be made to follow it.
class SecretFill {
 public:
  SecretFill();

  uint64_t Next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
  }
  void Fill(uint8_t* bytes, size_t count);
  // Whether `bytes` are the next `count` bytes of the sequence.
  bool Holds(const uint8_t* bytes, size_t count);

 private:
  uint64_t state_;
};

// The library's own reader, read in place: its message and position are held
// here while the codec reads, and handed back by Release.
class BufferCursor {
 public:
  // Whether Remaining() can be unknown.
  static constexpr bool kMayNotKnowSize = false;

  BufferCursor(ByteStreamReader* stream, std::optional<SecretFill>*)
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

// Any other reader, through its virtual operations. When it cannot tell its
// remaining bytes, it also cannot report a failed read; two operations then
// tell one by the destination it leaves as it was, prefilled from a
// SecretFill, so that memory is only ever taken a bounded step ahead of what
// the reader delivered.
class StreamCursor {
 public:
  static constexpr bool kMayNotKnowSize = true;

  StreamCursor(ByteStreamReader* stream, std::optional<SecretFill>* fill)
      : stream_(stream),
        knows_size_(stream->RemainingBytes() !=
                    ByteStreamReader::kUnknownRemainingBytes),
        fill_(fill) {}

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

  // For a reader of unknown size: reads one byte (a tag) into `*tag`, which
  // is prefilled with a secret choice of 0, 1 or 2 (a value that reads no
  // further), and returns whether it surely came from the reader.
  bool ReadTagSurely(uint8_t* tag) {
    const uint8_t prefill = static_cast<uint8_t>(Fill().Next() % 3);
    *tag = prefill;
    stream_->ReadBytes(tag, 1);
    return *tag != prefill;
  }

  // For a reader of unknown size: `count` elements into `*out`. The elements
  // are read in steps that each hold at least kSmallestCheckedBytes, the
  // first of kFirstStepBytes and each further one as large as what was read
  // so far, each prefilled from the secret sequence: a step that still holds
  // it failed (data does so by chance with probability 2^-128 at most), and
  // the value then ends with the steps before it. A payload shorter than
  // kSmallestCheckedBytes is read in one piece, and stays zero where a
  // failed read left it.
  template <typename Container>
  void ReadInSteps(size_t count, Container* out);

  static constexpr size_t kFirstStepBytes = 1024;
  static constexpr size_t kSmallestCheckedBytes = 16;

 private:
  SecretFill& Fill() {
    if (!*fill_) fill_->emplace();
    return **fill_;
  }

  ByteStreamReader* stream_;
  bool knows_size_;
  // The session's, seeded when first needed.
  std::optional<SecretFill>* fill_;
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
    auto* bytes = reinterpret_cast<uint8_t*>(&(*out)[0]) + done;
    SecretFill check = Fill();
    Fill().Fill(bytes, step);
    stream_->ReadBytes(bytes, step);
    if (check.Holds(bytes, step)) {
      // Cut to the steps read, keeping no memory for the failed one.
      Container read(out->begin(), out->begin() + done / kElement);
      out->swap(read);
      return;
    }
    done += step;
  }
}

// The tags of the elements of one list or map, for either cursor. A reader
// that knows its remaining bytes ends the elements at the end of the message,
// after the failure line. From a reader that cannot tell, each tag is read
// with ReadTagSurely; after kEndEvidence tags in a row that still held their
// secret prefill (by chance 3^-81, about 2^-128, for data) the elements since
// the last tag surely read are taken as read past the end and dropped, so
// that a count beyond the message costs neither memory nor time without
// bound.
template <typename Cursor>
class ElementTags {
 public:
  static constexpr int kEndEvidence = 81;

  explicit ElementTags(Cursor& cursor)
      : cursor_(cursor),
        unknown_(Cursor::kMayNotKnowSize &&
                 cursor.Remaining() ==
                     ByteStreamReader::kUnknownRemainingBytes) {}

  // The tag of the next element (a list's element or a map's key), or false
  // when the elements have run past the end. `kept` is the number of
  // elements read so far.
  VELMO_ALWAYS_INLINE bool Next(uint8_t* tag, size_t kept) {
    if (!unknown_) return cursor_.ByteIfAny(tag);
    return NextUnsure(tag, kept);
  }
  // The tag of a map's value, which follows its key whatever remains.
  VELMO_ALWAYS_INLINE bool NextValue(uint8_t* tag, size_t kept) {
    if (!unknown_) {
      *tag = cursor_.Byte();
      return true;
    }
    return NextUnsure(tag, kept);
  }

  // Whether the last tag was surely read, and every element before it.
  bool AllSure() const { return unsure_ == 0; }
  // Whether the elements were found to run past the end.
  bool EndFound() const { return unsure_ == kEndEvidence; }
  // How many of `kept` elements to keep once the count is reached or the end
  // found.
  size_t Kept(size_t kept) const { return EndFound() ? unsure_from_ : kept; }

 private:
  bool NextUnsure(uint8_t* tag, size_t kept) {
    if constexpr (Cursor::kMayNotKnowSize) {
      if (unsure_ == 0) unsure_from_ = kept;
      if (EndFound()) return false;
      unsure_ = cursor_.ReadTagSurely(tag) ? 0 : unsure_ + 1;
      return true;
    } else {
      static_cast<void>(tag);
      static_cast<void>(kept);
      return false;
    }
  }

  Cursor& cursor_;
  const bool unknown_;
  // Tags in a row that still held their prefill, and the element count
  // before the first of them.
  int unsure_ = 0;
  size_t unsure_from_ = 0;
};

// ---- Writing
// -----------------------------------------------------------------

// The library's own writer: its vector is written in place through the
// writer's window, open from Open to Close, so that what an extension writes
// through the writer meanwhile lands in the same window. The window's span is
// held here while the codec writes, and handed back by Release.
class VectorSink {
 public:
  static VectorSink Open(ByteStreamWriter* stream) {
    auto* writer = static_cast<ByteBufferStreamWriter*>(stream);
    writer->window_.Open(writer->buffer_);
    return VectorSink(writer);
  }
  void Close() {
    Release();
    window_->Close(out_);
  }

  void Release() { window_->span() = span_; }
  void Reacquire() { span_ = window_->span(); }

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
  static StreamSink Open(ByteStreamWriter* stream) {
    return StreamSink(stream);
  }
  void Close() {}

  void Release() {}
  void Reacquire() {}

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
