#include "engine_client/standard_codec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>

#include "base/compiler.h"
#include "base/no_destructor.h"

namespace flutter {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "numbers are copied as they lie in memory; the wire format is "
              "little-endian");

namespace {

// Wire tags of the standard format.
enum Tag : uint8_t {
  kNullTag = 0,
  kTrueTag = 1,
  kFalseTag = 2,
  kInt32Tag = 3,
  kInt64Tag = 4,
  kLargeIntTag = 5,  // Read as a string; never written.
  kDoubleTag = 6,
  kStringTag = 7,
  kUInt8ListTag = 8,
  kInt32ListTag = 9,
  kInt64ListTag = 10,
  kDoubleListTag = 11,
  kListTag = 12,
  kMapTag = 13,
  kFloat32ListTag = 14,
};

// Alternative indexes of EncodableValue.
enum Index : size_t {
  kNullIndex = 0,
  kBoolIndex = 1,
  kInt32Index = 2,
  kInt64Index = 3,
  kDoubleIndex = 4,
  kStringIndex = 5,
  kUInt8ListIndex = 6,
  kInt32ListIndex = 7,
  kInt64ListIndex = 8,
  kDoubleListIndex = 9,
  kListIndex = 10,
  kMapIndex = 11,
  kCustomIndex = 12,
  kFloat32ListIndex = 13,
};

// The content of `value`, which holds alternative `index`.
template <size_t index>
const auto& Content(const EncodableValue& value) {
  return *std::get_if<index>(&value);
}

// Whether a value under `type` is read without reading further values.
bool IsFlatTag(uint8_t type) {
  return type <= kFloat32ListTag && type != kListTag && type != kMapTag;
}

bool IsStandardTag(uint8_t type) { return type <= kFloat32ListTag; }

// Which nested values the standard code reads itself, and which it hands to
// the serializer's virtual ReadValueOfType: all read here (the standard
// serializer itself), the standard tags read here and only the others handed
// on (an extension that only adds tags; see ReadValueDirect), or all handed
// on (any other extension).
enum class ReadMode { kPlain, kAddedTags, kVirtual };

bool IsContainerIndex(size_t index) {
  return index == kListIndex || index == kMapIndex;
}

// Marks in the size encoding for sizes that need 16 and 32 bits.
constexpr uint8_t kSize16Mark = 254;
constexpr uint8_t kSize32Mark = 255;

void ReportInvalidRead() { ByteBufferStreamReader::ReportInvalidRead(); }

void ReportTooDeep(const char* where) {
  std::fprintf(stderr, "Nesting too deep in StandardCodecSerializer::%s\n",
               where);
}

// `object` as a T when its dynamic type is exactly T, else null. The type
// identities are compared by address: a second copy of T's identity (in
// another module) only sends the object down the general path, which gives
// the same result.
template <typename T, typename Base>
T* ExactlyOf(Base* object) {
  return &typeid(*object) == &typeid(T) ? static_cast<T*>(object) : nullptr;
}

// Depth of the value whose tag the reading on this thread is dispatching, for
// reads that pass through a serializer extension (which calls ReadValue for a
// custom value's body and the virtual ReadValueOfType for nothing else). Kept
// per thread so that the bound holds whatever reader an extension uses.
struct ReadNesting {
  // ReadValue calls in progress; the outermost one starts a message.
  int calls = 0;
  // The message's value is at depth 0; the elements of a list, the keys and
  // values of a map, and the body of a custom value are one deeper than what
  // holds them.
  int depth = 0;
};

thread_local ReadNesting read_nesting;

// Sets the dispatch depth for a scope.
class ReadDepthScope {
 public:
  explicit ReadDepthScope(int depth) : saved_(read_nesting.depth) {
    read_nesting.depth = depth;
  }
  ~ReadDepthScope() { read_nesting.depth = saved_; }

  ReadDepthScope(const ReadDepthScope&) = delete;
  ReadDepthScope& operator=(const ReadDepthScope&) = delete;

 private:
  const int saved_;
};

// Lists and maps being written on this thread to a writer other than the
// library's own, which cannot tell where custom values sit.
thread_local int foreign_write_levels = 0;

// Elements to reserve for a list that declares `count` elements: never more
// than the remaining bytes could hold (one byte per element at least), and
// halved per nesting level, so that the reservations of a chain of nested
// lists that all overstate their counts add up to at most twice the message.
// A reader that cannot tell its remaining bytes gets a fixed step; the list
// then grows as its elements are read.
size_t ListReservation(size_t count, size_t remaining, int depth) {
  constexpr size_t kUnknownReaderStep = 1024;
  if (remaining == ByteStreamReader::kUnknownRemainingBytes) {
    return std::min(count, kUnknownReaderStep);
  }
  const int shift = std::min(std::max(depth, 0), 63);
  return std::min(count, remaining >> shift);
}

// A fixed pseudo-random sequence (splitmix64) that tells, for a reader that
// cannot say how many bytes remain, a failed read from one that succeeded: a
// failed read copies nothing, so a destination prefilled from the sequence
// still holds it afterwards, while data holds the same bytes only by chance.
// Fixed, so that decoding is repeatable.
class FillSequence {
 public:
  explicit FillSequence(uint64_t seed) : state_(seed) {}

  uint64_t Next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
  }

  void Fill(uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; i += sizeof(uint64_t)) {
      const uint64_t word = Next();
      std::memcpy(bytes + i, &word, std::min(sizeof word, count - i));
    }
  }

  // Whether `bytes` are the next `count` bytes of the sequence.
  bool Holds(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; i += sizeof(uint64_t)) {
      const uint64_t word = Next();
      if (std::memcmp(bytes + i, &word, std::min(sizeof word, count - i))) {
        return false;
      }
    }
    return true;
  }

 private:
  uint64_t state_;
};

}  // namespace

namespace internal {

// The standard serializer's access to the library's own streams and to the
// protected operations of serializers.
struct CodecAccess {
  class LocalSource;

  // A reader as the codec sees it: the library's own reader is read directly
  // (its position held here, and handed back on destruction or Release), any
  // other through its virtual operations.
  class Source {
   public:
    explicit Source(ByteStreamReader* stream)
        : stream_(stream), own_(ExactlyOf<ByteBufferStreamReader>(stream)) {
      if (own_ != nullptr) {
        bytes_ = own_->bytes_;
        size_ = own_->size_;
        position_ = own_->location_;
      }
    }
    ~Source() {
      if (own_ != nullptr && !released_) own_->location_ = position_;
    }

    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    // Hands the position back to the reader before other code reads from
    // it, and takes it up again after.
    void Release() {
      if (own_ == nullptr) return;
      own_->location_ = position_;
      released_ = true;
    }
    void Reacquire() {
      if (own_ == nullptr) return;
      position_ = own_->location_;
      released_ = false;
    }

    ByteStreamReader* stream() const { return stream_; }
    bool own() const { return own_ != nullptr; }

    // Runs `read` on this source (see LocalSource).
    template <typename Read>
    VELMO_ALWAYS_INLINE auto Slow(Read read) {
      return read(*this);
    }

    VELMO_ALWAYS_INLINE uint8_t Byte() {
      if (own_ == nullptr) return stream_->ReadByte();
      if (position_ >= size_) {
        ReportInvalidRead();
        return 0;
      }
      return bytes_[position_++];
    }
    VELMO_ALWAYS_INLINE void Bytes(uint8_t* destination, size_t count) {
      if (own_ == nullptr) {
        stream_->ReadBytes(destination, count);
        return;
      }
      const uint8_t* lent = InPlace(count);
      if (lent == nullptr) {
        ReportInvalidRead();
      } else if (count != 0) {
        std::memcpy(destination, lent, count);
      }
    }
    // REQUIRES: `alignment` is 4 or 8.
    VELMO_ALWAYS_INLINE void Align(uint8_t alignment) {
      if (own_ == nullptr) {
        stream_->ReadAlignment(alignment);
        return;
      }
      position_ =
          (position_ + alignment - 1) & ~static_cast<size_t>(alignment - 1);
    }
    VELMO_ALWAYS_INLINE size_t Remaining() const {
      if (own_ == nullptr) return stream_->RemainingBytes();
      return position_ < size_ ? size_ - position_ : 0;
    }
    // The next `count` bytes in place, with the position moved past them;
    // null, with nothing moved, when the reader lends none or fewer remain.
    VELMO_ALWAYS_INLINE const uint8_t* InPlace(size_t count) {
      if (own_ == nullptr) return stream_->ReadInPlace(count);
      if (position_ > size_ || count > size_ - position_) return nullptr;
      const uint8_t* bytes = bytes_ + position_;
      position_ += count;
      return bytes;
    }

    // A number of sizeof(T) bytes; 0 after a failed read.
    template <typename T>
    VELMO_ALWAYS_INLINE T Number() {
      T number{};
      if (own_ != nullptr && position_ <= size_ &&
          size_ - position_ >= sizeof(T)) {
        std::memcpy(&number, bytes_ + position_, sizeof(T));
        position_ += sizeof(T);
        return number;
      }
      uint8_t bytes[sizeof(T)] = {};
      Bytes(bytes, sizeof(T));
      std::memcpy(&number, bytes, sizeof(T));
      return number;
    }

    VELMO_ALWAYS_INLINE size_t Size() {
      const uint8_t byte = Byte();
      if (byte < kSize16Mark) return byte;
      if (byte == kSize16Mark) return Number<uint16_t>();
      return Number<uint32_t>();
    }

    // The tag of the next element from a reader that knows its size; false
    // after the failure line at the end of the message.
    VELMO_ALWAYS_INLINE bool ElementTag(uint8_t* tag) {
      if (own_ == nullptr) {
        if (stream_->RemainingBytes() == 0) {
          ReportInvalidRead();
          return false;
        }
        *tag = stream_->ReadByte();
        return true;
      }
      if (position_ >= size_) {
        ReportInvalidRead();
        return false;
      }
      *tag = bytes_[position_++];
      return true;
    }

   private:
    friend class LocalSource;

    ByteStreamReader* const stream_;
    ByteBufferStreamReader* const own_;
    // The own reader's message and position.
    const uint8_t* bytes_ = nullptr;
    size_t size_ = 0;
    size_t position_ = 0;
    bool released_ = false;
  };

  // The library's own reader's message and position held in local
  // variables, for the loop over the elements of a list that the standard
  // code reads itself, where a position kept in memory would be stored and
  // loaded again around every element.
  // The common in-bounds reads happen here; every other read (at the end of
  // the message, of a nested list, ...) goes to the Source with the position
  // handed over and taken back.
  // REQUIRES: `source.own()`; nothing else reads from `source` while this
  // object lives.
  class LocalSource {
   public:
    explicit LocalSource(Source& source)
        : source_(source),
          bytes_(source.bytes_),
          size_(source.size_),
          position_(source.position_) {}
    ~LocalSource() { source_.position_ = position_; }

    LocalSource(const LocalSource&) = delete;
    LocalSource& operator=(const LocalSource&) = delete;

    template <typename Read>
    VELMO_ALWAYS_INLINE auto Slow(Read read) {
      source_.position_ = position_;
      struct TakeBack {
        ~TakeBack() { local.position_ = local.source_.position_; }
        LocalSource& local;
      } take_back{*this};
      return read(source_);
    }

    VELMO_ALWAYS_INLINE uint8_t Byte() {
      if (position_ < size_) return bytes_[position_++];
      return Slow([](Source& source) { return source.Byte(); });
    }
    template <typename T>
    VELMO_ALWAYS_INLINE T Number() {
      if (position_ <= size_ && size_ - position_ >= sizeof(T)) {
        T number;
        std::memcpy(&number, bytes_ + position_, sizeof(T));
        position_ += sizeof(T);
        return number;
      }
      return Slow([](Source& source) { return source.Number<T>(); });
    }
    // REQUIRES: `alignment` is 4 or 8.
    VELMO_ALWAYS_INLINE void Align(uint8_t alignment) {
      position_ =
          (position_ + alignment - 1) & ~static_cast<size_t>(alignment - 1);
    }
    VELMO_ALWAYS_INLINE size_t Size() {
      const uint8_t byte = Byte();
      if (byte < kSize16Mark) return byte;
      if (byte == kSize16Mark) return Number<uint16_t>();
      return Number<uint32_t>();
    }
    VELMO_ALWAYS_INLINE const uint8_t* InPlace(size_t count) {
      if (position_ > size_ || count > size_ - position_) return nullptr;
      const uint8_t* bytes = bytes_ + position_;
      position_ += count;
      return bytes;
    }
    VELMO_ALWAYS_INLINE bool ElementTag(uint8_t* tag) {
      if (position_ < size_) {
        *tag = bytes_[position_++];
        return true;
      }
      return Slow([tag](Source& source) { return source.ElementTag(tag); });
    }

   private:
    Source& source_;
    const uint8_t* const bytes_;
    const size_t size_;
    size_t position_;
  };

  // The tags of the elements of one list or map. A reader that knows its
  // remaining bytes ends the elements at the end of the message. A reader
  // that cannot tell is asked for each tag with ReadBytes into a byte
  // prefilled with null, true or false in a fixed pseudo-random order: a
  // failed read leaves the prefill, which data matches only by chance. After
  // kEndEvidence such tags in a row (a chance of 3^-81, about 2^-128, for
  // data), the elements since the last tag that was surely read are taken as
  // read past the end and dropped, so that a count beyond the message costs
  // neither memory nor time without bound.
  class ElementTags {
   public:
    static constexpr int kEndEvidence = 81;

    explicit ElementTags(Source& source)
        : source_(source),
          unknown_(source.Remaining() ==
                   ByteStreamReader::kUnknownRemainingBytes),
          fill_(0x5eed5eed5eed5eedu) {}

    // The tag of the next element (a list's element or a map's key), or
    // false (after the failure line of a reader that knows its size) when
    // the elements have run past the end. `kept` is the number of elements
    // read so far.
    VELMO_ALWAYS_INLINE bool Next(uint8_t* tag, size_t kept) {
      if (!unknown_) return source_.ElementTag(tag);
      return NextUnsure(tag, kept);
    }
    // The tag of a map's value, which follows its key whatever remains.
    VELMO_ALWAYS_INLINE bool NextValue(uint8_t* tag, size_t kept) {
      if (!unknown_) {
        *tag = source_.Byte();
        return true;
      }
      return NextUnsure(tag, kept);
    }

    // Whether the last tag was surely read, and with it every element
    // before it.
    bool AllSure() const { return unsure_ == 0; }
    // Whether the elements have been found to run past the end.
    bool EndFound() const { return unsure_ == kEndEvidence; }
    // The number of elements to keep of `kept`, once the count is reached or
    // the end found.
    size_t Kept(size_t kept) const { return EndFound() ? unsure_from_ : kept; }

   private:
    bool NextUnsure(uint8_t* tag, size_t kept) {
      if (unsure_ == 0) unsure_from_ = kept;
      if (EndFound()) return false;
      const uint8_t prefill = static_cast<uint8_t>(fill_.Next() % 3);
      *tag = prefill;
      source_.Bytes(tag, 1);
      unsure_ = *tag == prefill ? unsure_ + 1 : 0;
      return true;
    }

    Source& source_;
    const bool unknown_;
    FillSequence fill_;
    // Tags in a row that still held their prefill, and the element count
    // before the first of them.
    int unsure_ = 0;
    size_t unsure_from_ = 0;
  };

  // A writer as the codec sees it: the library's own writer's vector is
  // written in place through the writer's window, open while this object
  // lives; any other writer is called through its virtual operations.
  class Sink {
   public:
    explicit Sink(ByteStreamWriter* stream)
        : stream_(stream),
          own_(ExactlyOf<ByteBufferStreamWriter>(stream)),
          out_(own_ != nullptr ? own_->buffer_ : nullptr),
          window_(own_ != nullptr ? &own_->window_ : nullptr) {
      if (window_ != nullptr) window_->Open(out_);
    }
    ~Sink() {
      if (window_ != nullptr) window_->Close(out_);
    }

    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    ByteStreamWriter* stream() const { return stream_; }
    bool own() const { return out_ != nullptr; }
    // The nesting record of the library's own writer; null for others.
    WriteNesting* nesting() const {
      return own_ != nullptr ? &own_->nesting_ : nullptr;
    }
    // Bytes written. REQUIRES: own().
    size_t Position() const { return window_->Position(); }
    // Takes back what was written after `position`. REQUIRES: own().
    void Rewind(size_t position) { window_->Rewind(position); }

    // At least `count` writable bytes at the cursor, zero until written.
    // REQUIRES: own().
    VELMO_ALWAYS_INLINE uint8_t* Claim(size_t count) {
      return window_->Claim(out_, count);
    }
    VELMO_ALWAYS_INLINE void Advance(size_t count) { window_->Advance(count); }

    VELMO_ALWAYS_INLINE void Byte(uint8_t byte) {
      if (out_ == nullptr) {
        stream_->WriteByte(byte);
      } else {
        window_->Byte(out_, byte);
      }
    }
    void Bytes(const void* source, size_t count) {
      if (count == 0) return;
      const auto* bytes = static_cast<const uint8_t*>(source);
      if (out_ == nullptr) {
        stream_->WriteBytes(bytes, count);
      } else {
        window_->Bytes(out_, bytes, count);
      }
    }
    void Align(uint8_t alignment) {
      if (out_ == nullptr) {
        stream_->WriteAlignment(alignment);
        return;
      }
      const size_t mod = Position() % alignment;
      if (mod == 0) return;
      Claim(alignment - mod);
      Advance(alignment - mod);
    }
    template <typename T>
    void Number(T number) {
      if (out_ == nullptr) {
        uint8_t bytes[sizeof(T)];
        std::memcpy(bytes, &number, sizeof(T));
        stream_->WriteBytes(bytes, sizeof(T));
        return;
      }
      std::memcpy(Claim(sizeof(T)), &number, sizeof(T));
      Advance(sizeof(T));
    }
    VELMO_ALWAYS_INLINE void Size(size_t size) {
      if (out_ != nullptr) {
        uint8_t* at = Claim(kMaxSizeBytes);
        Advance(static_cast<size_t>(PutSize(size, at) - at));
        return;
      }
      if (size < kSize16Mark) {
        Byte(static_cast<uint8_t>(size));
      } else if (size <= 0xffff) {
        Byte(kSize16Mark);
        Number(static_cast<uint16_t>(size));
      } else {
        Byte(kSize32Mark);
        Number(static_cast<uint32_t>(size));
      }
    }

    // The size encoding at `at`; returns the byte after it.
    static uint8_t* PutSize(size_t size, uint8_t* at) {
      if (size < kSize16Mark) {
        *at = static_cast<uint8_t>(size);
        return at + 1;
      }
      if (size <= 0xffff) {
        const auto size16 = static_cast<uint16_t>(size);
        *at = kSize16Mark;
        std::memcpy(at + 1, &size16, sizeof size16);
        return at + 1 + sizeof size16;
      }
      const auto size32 = static_cast<uint32_t>(size);
      *at = kSize32Mark;
      std::memcpy(at + 1, &size32, sizeof size32);
      return at + 1 + sizeof size32;
    }

    static constexpr size_t kMaxSizeBytes = 5;
    static constexpr size_t kMaxWindow = WriteWindow::kMaxWindow;

   private:
    ByteStreamWriter* const stream_;
    ByteBufferStreamWriter* const own_;
    std::vector<uint8_t>* const out_;
    WriteWindow* const window_;
  };

  // A value nested too deep outside any list or map (in a chain of custom
  // values) refuses the whole message: it becomes null.
  static void FinishMessage(ByteBufferStreamWriter* writer) {
    if (!writer->nesting_.refused) return;
    writer->buffer_->resize(writer->nesting_.element_start);
    writer->buffer_->push_back(kNullTag);
    writer->nesting_.refused = false;
  }

  // The virtual ReadValueOfType of `type`, reading from the reader itself.
  static EncodableValue Dispatch(const StandardCodecSerializer& serializer,
                                 uint8_t type, Source& source) {
    source.Release();
    EncodableValue value = serializer.ReadValueOfType(type, source.stream());
    source.Reacquire();
    return value;
  }

  // Whether `serializer` is the standard one itself, so that nested values
  // need no virtual dispatch.
  static bool IsPlain(const StandardCodecSerializer& serializer) {
    return ExactlyOf<const StandardCodecSerializer>(&serializer) != nullptr;
  }

  // Reads one value (tag and body) for ReadValue and its forms.
  template <ReadMode kMode>
  static EncodableValue ReadWholeValue(
      const StandardCodecSerializer& serializer, ByteStreamReader* stream);

  // Reads the body of a value under `type`, at `depth` (found in this
  // thread's record in the virtual mode).
  template <ReadMode kMode>
  static EncodableValue ReadBody(const StandardCodecSerializer& serializer,
                                 uint8_t type, Source& source, int depth);

  template <ReadMode kMode>
  static ValueList ReadList(const StandardCodecSerializer& serializer,
                            Source& source, int depth);
  template <ReadMode kMode>
  static ValueMap ReadMap(const StandardCodecSerializer& serializer,
                          Source& source, int depth);

  // The value of an element under `type`, at `depth`; null when it would
  // nest too deep.
  template <ReadMode kMode>
  static EncodableValue ReadElement(const StandardCodecSerializer& serializer,
                                    uint8_t type, Source& source, int depth) {
    if (depth >= StandardCodecSerializer::kMaxNestingDepth &&
        !IsFlatTag(type)) {
      ReportTooDeep("ReadValueOfType");
      return EncodableValue();
    }
    if (kMode == ReadMode::kPlain ||
        (kMode == ReadMode::kAddedTags && IsStandardTag(type))) {
      return ReadBody<kMode>(serializer, type, source, depth);
    }
    if (kMode == ReadMode::kVirtual) return Dispatch(serializer, type, source);
    ReadDepthScope scope(depth);
    return Dispatch(serializer, type, source);
  }

  // Appends the element under `type` to `list`, building the flat ones in
  // place.
  template <ReadMode kMode, typename In>
  static void AppendElement(const StandardCodecSerializer& serializer,
                            uint8_t type, In& in, int depth, ValueList* list);

  template <bool kPlain>
  static void WriteBody(const StandardCodecSerializer& serializer,
                        const EncodableValue& value, Sink& sink, int depth);

  template <bool kPlain>
  static void WriteElement(const StandardCodecSerializer& serializer,
                           const EncodableValue& element, Sink& sink,
                           int depth);
};

}  // namespace internal

namespace {

using Source = internal::CodecAccess::Source;
using Sink = internal::CodecAccess::Sink;

// Reads `count` elements in steps from a reader that cannot tell how many
// bytes remain, so that memory grows only a bounded step (64 KiB, or what was
// read so far) ahead of the reads. Such a reader cannot report a failed read
// either: each step but the last is prefilled from a FillSequence, and a step
// that still holds it is taken as failed (data does so by chance with
// probability 256^-65536), and the value then ends with the steps read before
// it. The last step is not checked: when it fails, its elements stay zero, as
// for a value read in one piece.
template <typename Container>
void ReadPayloadInSteps(Source& source, size_t count, Container* destination) {
  using Element = typename Container::value_type;
  constexpr size_t kFirstStepBytes = size_t{64} << 10;
  FillSequence fill(0xf111f111f111f111u);
  size_t done = 0;
  while (done < count) {
    const size_t step = std::min(
        count - done, std::max(kFirstStepBytes / sizeof(Element), done));
    const bool last = done + step == count;
    destination->resize(done + step);
    auto* bytes = reinterpret_cast<uint8_t*>(&(*destination)[done]);
    const size_t step_bytes = step * sizeof(Element);
    if (last) {
      source.Bytes(bytes, step_bytes);
      return;
    }
    FillSequence check = fill;
    fill.Fill(bytes, step_bytes);
    source.Bytes(bytes, step_bytes);
    if (check.Holds(bytes, step_bytes)) {
      destination->resize(done);
      return;
    }
    done += step;
  }
}

// Reads `count` elements when the message holds them; reports a failed read
// and gives an empty container otherwise, without allocating for a length the
// message cannot hold. The elements are copied straight from the message
// where the reader lends its bytes, without first zero-filling the
// destination.
template <typename Container>
Container ReadPayload(Source& source, size_t count) {
  using Element = typename Container::value_type;
  Container destination;
  const size_t remaining = source.Remaining();
  if (remaining == ByteStreamReader::kUnknownRemainingBytes &&
      count > (size_t{64} << 10) / sizeof(Element)) {
    ReadPayloadInSteps(source, count, &destination);
    return destination;
  }
  if (count > remaining / sizeof(Element)) {
    ReportInvalidRead();
    return destination;
  }
  if (count == 0) {
    // Still a read: past the end of the message it fails.
    uint8_t unused = 0;
    source.Bytes(&unused, 0);
    return destination;
  }
  const size_t bytes = count * sizeof(Element);
  if (const uint8_t* lent = source.InPlace(bytes)) {
    if constexpr (std::is_same_v<Container, std::string>) {
      return std::string(reinterpret_cast<const char*>(lent), count);
    }
    if (reinterpret_cast<uintptr_t>(lent) % alignof(Element) == 0) {
      const auto* first = reinterpret_cast<const Element*>(lent);
      destination.assign(first, first + count);
    } else {
      destination.resize(count);
      std::memcpy(&destination[0], lent, bytes);
    }
    return destination;
  }
  destination.resize(count);
  source.Bytes(reinterpret_cast<uint8_t*>(&destination[0]), bytes);
  return destination;
}

template <typename T>
EncodableValue ReadTypedList(Source& source, uint8_t alignment) {
  const size_t count = source.Size();
  source.Align(alignment);
  return EncodableValue(ReadPayload<std::vector<T>>(source, count));
}

// The padding is written for an empty list too: every reader (this one and
// the Dart side) skips to the element boundary whatever the count, so a list
// without it would have the reader skip the first bytes of the next value.
template <typename T>
void WriteTypedList(const std::vector<T>& list, uint8_t tag, uint8_t alignment,
                    Sink& sink) {
  sink.Byte(tag);
  sink.Size(list.size());
  sink.Align(alignment);
  sink.Bytes(list.data(), list.size() * sizeof(T));
}

// A tag and a number, the number aligned to `alignment` (1 for none).
template <typename T>
VELMO_ALWAYS_INLINE void WriteTaggedNumber(uint8_t tag, T number,
                                           uint8_t alignment, Sink& sink) {
  if (sink.own()) {
    // The padding bytes of the window are already zero.
    uint8_t* at = sink.Claim(1 + (alignment - 1) + sizeof(T));
    *at = tag;
    const size_t padding =
        (alignment - (sink.Position() + 1) % alignment) % alignment;
    std::memcpy(at + 1 + padding, &number, sizeof(T));
    sink.Advance(1 + padding + sizeof(T));
    return;
  }
  sink.Byte(tag);
  if (alignment > 1) sink.Align(alignment);
  sink.Number(number);
}

// Tag, size and bytes of a string or byte list.
void WriteBlob(uint8_t tag, const void* bytes, size_t size, Sink& sink) {
  constexpr size_t kHeader = 1 + Sink::kMaxSizeBytes;
  if (sink.own() && size <= Sink::kMaxWindow) {
    uint8_t* at = sink.Claim(kHeader + size);
    *at = tag;
    uint8_t* payload = Sink::PutSize(size, at + 1);
    if (size != 0) std::memcpy(payload, bytes, size);
    sink.Advance(static_cast<size_t>(payload - at) + size);
    return;
  }
  sink.Byte(tag);
  sink.Size(size);
  sink.Bytes(bytes, size);
}

// Whether T is a string or a vector of numbers.
template <typename T, typename = void>
struct IsSequence : std::false_type {};
template <typename T>
struct IsSequence<T, std::void_t<typename T::value_type>> : std::true_type {};

// What to reserve for the encoding of `message`: its exact size for a flat
// value (padding included), and a typical size per element for a list or
// map; the writer grows the vector from there.
size_t InitialCapacity(const EncodableValue& message) {
  constexpr size_t kHeader = 1 + 5 + 7;
  const size_t body = std::visit(
      [](const auto& content) -> size_t {
        using Content = std::decay_t<decltype(content)>;
        if constexpr (std::is_same_v<Content, ValueList>) {
          return 16 * content.size();
        } else if constexpr (std::is_same_v<Content, ValueMap>) {
          return 32 * content.size();
        } else if constexpr (IsSequence<Content>::value) {
          return sizeof(typename Content::value_type) * content.size();
        } else {
          return 8;
        }
      },
      static_cast<const EncodableValue::super&>(message));
  return std::max<size_t>(kHeader + body, 256);
}

}  // namespace

namespace internal {

template <ReadMode kMode, typename In>
VELMO_ALWAYS_INLINE void CodecAccess::AppendElement(
    const StandardCodecSerializer& serializer, uint8_t type, In& in, int depth,
    ValueList* list) {
  switch (type) {
    case kNullTag:
      list->emplace_back();
      return;
    case kTrueTag:
      list->emplace_back(true);
      return;
    case kFalseTag:
      list->emplace_back(false);
      return;
    case kInt32Tag:
      list->emplace_back(in.template Number<int32_t>());
      return;
    case kInt64Tag:
      list->emplace_back(in.template Number<int64_t>());
      return;
    case kDoubleTag:
      in.Align(8);
      list->emplace_back(in.template Number<double>());
      return;
    case kLargeIntTag:
    case kStringTag: {
      const size_t size = in.Size();
      if (const uint8_t* lent = in.InPlace(size)) {
        list->emplace_back(std::in_place_index<kStringIndex>,
                           reinterpret_cast<const char*>(lent), size);
      } else {
        list->push_back(in.Slow([size](Source& source) {
          return EncodableValue(ReadPayload<std::string>(source, size));
        }));
      }
      return;
    }
    default:
      list->push_back(in.Slow([&](Source& source) {
        return ReadElement<kMode>(serializer, type, source, depth);
      }));
      return;
  }
}

template <ReadMode kMode>
ValueList CodecAccess::ReadList(const StandardCodecSerializer& serializer,
                                Source& source, int depth) {
  constexpr bool kVirtual = kMode == ReadMode::kVirtual;
  const size_t count = source.Size();
  ValueList list;
  list.reserve(ListReservation(count, source.Remaining(), depth));
  // Nested values dispatched through an extension find their depth here.
  std::optional<ReadDepthScope> scope;
  if (kVirtual) scope.emplace(depth + 1);
  uint8_t type;
  if (!kVirtual && source.own()) {
    LocalSource local(source);
    for (size_t i = 0; i < count && local.ElementTag(&type); ++i) {
      AppendElement<kMode>(serializer, type, local, depth + 1, &list);
    }
    return list;
  }
  ElementTags tags(source);
  for (size_t i = 0; i < count && tags.Next(&type, list.size()); ++i) {
    if (kVirtual) {
      list.push_back(ReadElement<kMode>(serializer, type, source, depth + 1));
    } else {
      AppendElement<kMode>(serializer, type, source, depth + 1, &list);
    }
  }
  list.resize(tags.Kept(list.size()));
  return list;
}

template <ReadMode kMode>
ValueMap CodecAccess::ReadMap(const StandardCodecSerializer& serializer,
                              Source& source, int depth) {
  const size_t count = source.Size();
  ValueMap map;
  std::optional<ReadDepthScope> scope;
  if (kMode == ReadMode::kVirtual) scope.emplace(depth + 1);
  ElementTags tags(source);
  // Entries read since the last tag that was surely read (only from a reader
  // that cannot tell its remaining bytes); dropped if the end is found.
  std::vector<std::pair<EncodableValue, EncodableValue>> unsure;
  uint8_t type;
  size_t elements = 0;
  for (size_t i = 0; i < count && tags.Next(&type, elements); ++i) {
    EncodableValue key =
        ReadElement<kMode>(serializer, type, source, depth + 1);
    if (!tags.NextValue(&type, ++elements)) break;
    EncodableValue value =
        ReadElement<kMode>(serializer, type, source, depth + 1);
    ++elements;
    if (!tags.AllSure()) {
      unsure.emplace_back(std::move(key), std::move(value));
      continue;
    }
    for (auto& entry : unsure) {
      map.try_emplace(std::move(entry.first), std::move(entry.second));
    }
    unsure.clear();
    // The first entry for a key stays.
    map.try_emplace(std::move(key), std::move(value));
  }
  if (!tags.EndFound()) {
    for (auto& entry : unsure) {
      map.try_emplace(std::move(entry.first), std::move(entry.second));
    }
  }
  return map;
}

template <ReadMode kMode>
EncodableValue CodecAccess::ReadBody(const StandardCodecSerializer& serializer,
                                     uint8_t type, Source& source, int depth) {
  // In the virtual mode nested values find their depth in the thread's
  // record, set by the list or map that holds them.
  constexpr bool kVirtual = kMode == ReadMode::kVirtual;
  switch (type) {
    case kNullTag:
      return EncodableValue();
    case kTrueTag:
      return EncodableValue(true);
    case kFalseTag:
      return EncodableValue(false);
    case kInt32Tag:
      return EncodableValue(source.Number<int32_t>());
    case kInt64Tag:
      return EncodableValue(source.Number<int64_t>());
    case kDoubleTag:
      source.Align(8);
      return EncodableValue(source.Number<double>());
    case kLargeIntTag:
    case kStringTag: {
      const size_t size = source.Size();
      return EncodableValue(ReadPayload<std::string>(source, size));
    }
    case kUInt8ListTag: {
      const size_t count = source.Size();
      return EncodableValue(ReadPayload<std::vector<uint8_t>>(source, count));
    }
    case kInt32ListTag:
      return ReadTypedList<int32_t>(source, 4);
    case kInt64ListTag:
      return ReadTypedList<int64_t>(source, 8);
    case kDoubleListTag:
      return ReadTypedList<double>(source, 8);
    case kFloat32ListTag:
      return ReadTypedList<float>(source, 4);
    case kListTag:
      return EncodableValue(ReadList<kMode>(
          serializer, source, kVirtual ? read_nesting.depth : depth));
    case kMapTag:
      return EncodableValue(ReadMap<kMode>(
          serializer, source, kVirtual ? read_nesting.depth : depth));
    default:
      std::fprintf(stderr,
                   "Unknown type in StandardCodecSerializer::ReadValueOfType: "
                   "%u\n",
                   static_cast<unsigned>(type));
      return EncodableValue();
  }
}

template <bool kPlain>
void CodecAccess::WriteElement(const StandardCodecSerializer& serializer,
                               const EncodableValue& element, Sink& sink,
                               int depth) {
  if (kPlain) {
    // Only the standard serializer writes here, and it sees every level.
    if (IsContainerIndex(element.index()) &&
        depth >= StandardCodecSerializer::kMaxNestingDepth) {
      ReportTooDeep("WriteValue");
      sink.Byte(kNullTag);
      return;
    }
    WriteBody<true>(serializer, element, sink, depth);
    return;
  }
  WriteNesting* nesting = sink.nesting();
  if (nesting == nullptr) {
    // Another writer: only lists and maps are seen, in this thread's count.
    ++foreign_write_levels;
    struct Restore {
      ~Restore() { --foreign_write_levels; }
    } restore;
    serializer.WriteValue(element, sink.stream());
    return;
  }
  const size_t saved_start = nesting->element_start;
  const bool saved_refused = nesting->refused;
  nesting->element_start = nesting->mark = sink.Position();
  nesting->mark_depth = depth;
  nesting->refused = false;
  serializer.WriteValue(element, sink.stream());
  if (nesting->refused) {
    sink.Rewind(nesting->element_start);
    sink.Byte(kNullTag);
  }
  nesting->element_start = saved_start;
  nesting->refused = saved_refused;
}

template <bool kPlain>
void CodecAccess::WriteBody(const StandardCodecSerializer& serializer,
                            const EncodableValue& value, Sink& sink,
                            int depth) {
  switch (value.index()) {
    case kNullIndex:
      sink.Byte(kNullTag);
      break;
    case kBoolIndex:
      sink.Byte(Content<kBoolIndex>(value) ? kTrueTag : kFalseTag);
      break;
    case kInt32Index:
      WriteTaggedNumber(kInt32Tag, Content<kInt32Index>(value), 1, sink);
      break;
    case kInt64Index:
      WriteTaggedNumber(kInt64Tag, Content<kInt64Index>(value), 1, sink);
      break;
    case kDoubleIndex:
      WriteTaggedNumber(kDoubleTag, Content<kDoubleIndex>(value), 8, sink);
      break;
    case kStringIndex: {
      const std::string& string = Content<kStringIndex>(value);
      WriteBlob(kStringTag, string.data(), string.size(), sink);
      break;
    }
    case kUInt8ListIndex: {
      const std::vector<uint8_t>& bytes = Content<kUInt8ListIndex>(value);
      WriteBlob(kUInt8ListTag, bytes.data(), bytes.size(), sink);
      break;
    }
    case kInt32ListIndex:
      WriteTypedList(Content<kInt32ListIndex>(value), kInt32ListTag, 4, sink);
      break;
    case kInt64ListIndex:
      WriteTypedList(Content<kInt64ListIndex>(value), kInt64ListTag, 8, sink);
      break;
    case kDoubleListIndex:
      WriteTypedList(Content<kDoubleListIndex>(value), kDoubleListTag, 8, sink);
      break;
    case kListIndex: {
      const ValueList& list = Content<kListIndex>(value);
      sink.Byte(kListTag);
      sink.Size(list.size());
      for (const EncodableValue& element : list) {
        WriteElement<kPlain>(serializer, element, sink, depth + 1);
      }
      break;
    }
    case kMapIndex: {
      const ValueMap& map = Content<kMapIndex>(value);
      sink.Byte(kMapTag);
      sink.Size(map.size());
      for (const auto& entry : map) {
        WriteElement<kPlain>(serializer, entry.first, sink, depth + 1);
        WriteElement<kPlain>(serializer, entry.second, sink, depth + 1);
      }
      break;
    }
    case kCustomIndex:
      sink.Byte(kNullTag);
      std::fputs(
          "Unhandled custom type in StandardCodecSerializer::WriteValue. "
          "Custom types require codec extensions.\n",
          stderr);
      break;
    case kFloat32ListIndex:
      WriteTypedList(Content<kFloat32ListIndex>(value), kFloat32ListTag, 4,
                     sink);
      break;
  }
}

}  // namespace internal

namespace {

using internal::CodecAccess;

}  // namespace

const StandardCodecSerializer& StandardCodecSerializer::GetInstance() {
  static base::NoDestructor<StandardCodecSerializer> instance;
  return *instance;
}

namespace internal {

template <ReadMode kMode>
EncodableValue CodecAccess::ReadWholeValue(
    const StandardCodecSerializer& serializer, ByteStreamReader* stream) {
  ReadNesting& nesting = read_nesting;
  // A ReadValue inside another (an extension reading a custom value's body)
  // reads one level deeper than the value being dispatched.
  const int depth = nesting.calls > 0 ? nesting.depth + 1 : 0;
  ++nesting.calls;
  struct Restore {
    ~Restore() { --read_nesting.calls; }
  } restore;
  Source source(stream);
  const uint8_t type = source.Byte();
  // Past the bound only values that cannot nest are read, the same rule as
  // for the elements of lists and maps.
  if (depth >= StandardCodecSerializer::kMaxNestingDepth && !IsFlatTag(type)) {
    ReportTooDeep("ReadValue");
    return EncodableValue();
  }
  if (kMode == ReadMode::kPlain ||
      (kMode == ReadMode::kAddedTags && IsStandardTag(type))) {
    return ReadBody<kMode>(serializer, type, source, depth);
  }
  ReadDepthScope scope(depth);
  source.Release();
  return serializer.ReadValueOfType(type, stream);
}

}  // namespace internal

EncodableValue StandardCodecSerializer::ReadValue(
    ByteStreamReader* stream) const {
  if (CodecAccess::IsPlain(*this)) {
    return CodecAccess::ReadWholeValue<ReadMode::kPlain>(*this, stream);
  }
  return CodecAccess::ReadWholeValue<ReadMode::kVirtual>(*this, stream);
}

EncodableValue StandardCodecSerializer::ReadValueDirect(
    ByteStreamReader* stream) const {
  return CodecAccess::ReadWholeValue<ReadMode::kAddedTags>(*this, stream);
}

void StandardCodecSerializer::WriteValue(const EncodableValue& value,
                                         ByteStreamWriter* stream) const {
  Sink sink(stream);
  internal::WriteNesting* nesting = sink.nesting();
  const bool container = IsContainerIndex(value.index());
  if (nesting == nullptr) {
    if (container && foreign_write_levels >= kMaxNestingDepth) {
      sink.Byte(kNullTag);
      ReportTooDeep("WriteValue");
      return;
    }
    CodecAccess::WriteBody<false>(*this, value, sink, foreign_write_levels);
    return;
  }
  // Every byte written since the depth was last known is the tag or header
  // of a custom value this one is nested in.
  const size_t customs = sink.Position() - nesting->mark;
  const size_t depth =
      static_cast<size_t>(nesting->mark_depth) +
      std::min(customs, static_cast<size_t>(kMaxNestingDepth) + 1);
  if ((customs > 0 && depth > static_cast<size_t>(kMaxNestingDepth)) ||
      (container && depth >= static_cast<size_t>(kMaxNestingDepth))) {
    // The innermost enclosing list or map writes null for the whole element,
    // or the codec for the whole message.
    if (!nesting->refused) ReportTooDeep("WriteValue");
    nesting->refused = true;
    return;
  }
  if (CodecAccess::IsPlain(*this)) {
    CodecAccess::WriteBody<true>(*this, value, sink, static_cast<int>(depth));
  } else {
    CodecAccess::WriteBody<false>(*this, value, sink, static_cast<int>(depth));
  }
  // A further body of the same custom value starts at this depth.
  nesting->mark = sink.Position();
  nesting->mark_depth = static_cast<int>(depth);
}

EncodableValue StandardCodecSerializer::ReadValueOfType(
    uint8_t type, ByteStreamReader* stream) const {
  Source source(stream);
  return CodecAccess::ReadBody<ReadMode::kVirtual>(*this, type, source, 0);
}

EncodableValue StandardCodecSerializer::ReadValueOfTypeDirect(
    uint8_t type, ByteStreamReader* stream) const {
  Source source(stream);
  return CodecAccess::ReadBody<ReadMode::kAddedTags>(*this, type, source,
                                                     read_nesting.depth);
}

size_t StandardCodecSerializer::ReadSize(ByteStreamReader* stream) const {
  Source source(stream);
  return source.Size();
}

void StandardCodecSerializer::WriteSize(size_t size,
                                        ByteStreamWriter* stream) const {
  Sink sink(stream);
  sink.Size(size);
}

const StandardMessageCodec& StandardMessageCodec::GetInstance(
    const StandardCodecSerializer* serializer) {
  if (!serializer) serializer = &StandardCodecSerializer::GetInstance();
  // The lock costs nothing at the rate channels are set up and keeps a
  // request from another thread from corrupting the registry.
  static base::NoDestructor<std::mutex> mutex;
  static base::NoDestructor<std::map<const StandardCodecSerializer*,
                                     std::unique_ptr<StandardMessageCodec>>>
      codecs;
  std::lock_guard<std::mutex> lock(*mutex);
  std::unique_ptr<StandardMessageCodec>& codec = (*codecs)[serializer];
  if (!codec) codec.reset(new StandardMessageCodec(serializer));
  return *codec;
}

StandardMessageCodec::StandardMessageCodec(
    const StandardCodecSerializer* serializer)
    : serializer_(serializer) {}

std::unique_ptr<EncodableValue> StandardMessageCodec::DecodeMessageInternal(
    const uint8_t* message, size_t message_size) const {
  if (!message) return std::make_unique<EncodableValue>();
  ByteBufferStreamReader reader(message, message_size);
  // An extension may throw on a malformed custom body (a missing element, an
  // element of the wrong alternative); the message is then undecodable.
  try {
    return std::make_unique<EncodableValue>(serializer_->ReadValue(&reader));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Unable to decode message: %s\n", error.what());
  } catch (...) {
    std::fputs("Unable to decode message: unknown exception\n", stderr);
  }
  return nullptr;
}

std::unique_ptr<std::vector<uint8_t>>
StandardMessageCodec::EncodeMessageInternal(
    const EncodableValue& message) const {
  auto buffer = std::make_unique<std::vector<uint8_t>>();
  buffer->reserve(InitialCapacity(message));
  ByteBufferStreamWriter writer(buffer.get());
  serializer_->WriteValue(message, &writer);
  internal::CodecAccess::FinishMessage(&writer);
  return buffer;
}

}  // namespace flutter
