#include "engine_client/standard_codec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>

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

// Whether a value under `type` is read without reading further values.
bool IsFlatTag(uint8_t type) {
  return type <= kFloat32ListTag && type != kListTag && type != kMapTag;
}

// Marks in the size encoding for sizes that need 16 and 32 bits.
constexpr uint8_t kSize16Mark = 254;
constexpr uint8_t kSize32Mark = 255;

void ReportInvalidRead() { ByteBufferStreamReader::ReportInvalidRead(); }

void ReportTooDeep(const char* where) {
  std::fprintf(stderr, "Nesting too deep in StandardCodecSerializer::%s\n",
               where);
}

bool IsContainerIndex(size_t index) { return index == 10 || index == 11; }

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

}  // namespace

namespace internal {

// The standard serializer's access to the library's own streams and to the
// protected operations of serializers.
struct CodecAccess {
  // A reader as the codec sees it: the library's own reader is read directly,
  // any other through its virtual operations.
  class Source {
   public:
    explicit Source(ByteStreamReader* stream)
        : stream_(stream),
          own_(typeid(*stream) == typeid(ByteBufferStreamReader)
                   ? static_cast<ByteBufferStreamReader*>(stream)
                   : nullptr) {}

    ByteStreamReader* stream() const { return stream_; }

    uint8_t Byte() {
      if (own_ == nullptr) return stream_->ReadByte();
      if (own_->location_ >= own_->size_) {
        ReportInvalidRead();
        return 0;
      }
      return own_->bytes_[own_->location_++];
    }
    void Bytes(uint8_t* destination, size_t count) {
      if (own_ == nullptr) {
        stream_->ReadBytes(destination, count);
      } else {
        own_->ByteBufferStreamReader::ReadBytes(destination, count);
      }
    }
    void Align(uint8_t alignment) {
      if (own_ == nullptr) {
        stream_->ReadAlignment(alignment);
      } else {
        own_->ByteBufferStreamReader::ReadAlignment(alignment);
      }
    }
    size_t Remaining() const {
      return own_ == nullptr ? stream_->RemainingBytes()
                             : own_->ByteBufferStreamReader::RemainingBytes();
    }
    const uint8_t* InPlace(size_t count) {
      return own_ == nullptr ? stream_->ReadInPlace(count)
                             : own_->ByteBufferStreamReader::ReadInPlace(count);
    }

    // A number of sizeof(T) bytes; 0 after a failed read.
    template <typename T>
    T Number() {
      T number{};
      if (own_ != nullptr && own_->location_ <= own_->size_ &&
          own_->size_ - own_->location_ >= sizeof(T)) {
        std::memcpy(&number, own_->bytes_ + own_->location_, sizeof(T));
        own_->location_ += sizeof(T);
        return number;
      }
      uint8_t bytes[sizeof(T)] = {};
      Bytes(bytes, sizeof(T));
      std::memcpy(&number, bytes, sizeof(T));
      return number;
    }

    size_t Size() {
      const uint8_t byte = Byte();
      if (byte < kSize16Mark) return byte;
      if (byte == kSize16Mark) return Number<uint16_t>();
      return Number<uint32_t>();
    }

   private:
    ByteStreamReader* const stream_;
    ByteBufferStreamReader* const own_;
  };

  // A writer as the codec sees it: the library's own writer's vector is
  // appended to directly, any other writer is called through its virtual
  // operations.
  class Sink {
   public:
    explicit Sink(ByteStreamWriter* stream)
        : stream_(stream),
          own_(typeid(*stream) == typeid(ByteBufferStreamWriter)
                   ? static_cast<ByteBufferStreamWriter*>(stream)
                   : nullptr),
          out_(own_ != nullptr ? own_->buffer_ : nullptr) {}

    ByteStreamWriter* stream() const { return stream_; }
    // The nesting record of the library's own writer; null for others.
    WriteNesting* nesting() const {
      return own_ != nullptr ? &own_->nesting_ : nullptr;
    }
    std::vector<uint8_t>* out() const { return out_; }

    void Byte(uint8_t byte) {
      if (out_ != nullptr) {
        out_->push_back(byte);
      } else {
        stream_->WriteByte(byte);
      }
    }
    void Bytes(const void* source, size_t count) {
      if (count == 0) return;
      const auto* bytes = static_cast<const uint8_t*>(source);
      if (out_ != nullptr) {
        out_->insert(out_->end(), bytes, bytes + count);
      } else {
        stream_->WriteBytes(bytes, count);
      }
    }
    void Align(uint8_t alignment) {
      if (out_ == nullptr) {
        stream_->WriteAlignment(alignment);
        return;
      }
      const size_t mod = out_->size() % alignment;
      if (mod != 0) out_->resize(out_->size() + alignment - mod);
    }
    template <typename T>
    void Number(T number) {
      uint8_t bytes[sizeof(T)];
      std::memcpy(bytes, &number, sizeof(T));
      Bytes(bytes, sizeof(T));
    }
    void Size(size_t size) {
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

   private:
    ByteStreamWriter* const stream_;
    ByteBufferStreamWriter* const own_;
    std::vector<uint8_t>* const out_;
  };

  // A value nested too deep outside any list or map (in a chain of custom
  // values) refuses the whole message: it becomes null.
  static void FinishMessage(ByteBufferStreamWriter* writer) {
    if (!writer->nesting_.refused) return;
    writer->buffer_->resize(writer->nesting_.element_start);
    writer->buffer_->push_back(kNullTag);
    writer->nesting_.refused = false;
  }

  static EncodableValue Dispatch(const StandardCodecSerializer& serializer,
                                 uint8_t type, ByteStreamReader* stream) {
    return serializer.ReadValueOfType(type, stream);
  }

  // Whether `serializer` is the standard one itself, so that nested values
  // need no virtual dispatch.
  static bool IsPlain(const StandardCodecSerializer& serializer) {
    return typeid(serializer) == typeid(StandardCodecSerializer);
  }

  template <bool kPlain>
  static EncodableValue ReadBody(const StandardCodecSerializer& serializer,
                                 uint8_t type, Source& source, int depth);

  template <bool kPlain>
  static void WriteBody(const StandardCodecSerializer& serializer,
                        const EncodableValue& value, Sink& sink, int depth);

  template <bool kPlain>
  static void WriteElement(const StandardCodecSerializer& serializer,
                           const EncodableValue& element, Sink& sink,
                           int depth);

  // Reads one element of a list or map, at `depth`.
  template <bool kPlain>
  static EncodableValue ReadElement(const StandardCodecSerializer& serializer,
                                    Source& source, int depth) {
    const uint8_t type = source.Byte();
    if (depth >= StandardCodecSerializer::kMaxNestingDepth &&
        !IsFlatTag(type)) {
      ReportTooDeep("ReadValueOfType");
      return EncodableValue();
    }
    if (kPlain) return ReadBody<true>(serializer, type, source, depth);
    return Dispatch(serializer, type, source.stream());
  }
};

}  // namespace internal

namespace {

using Source = internal::CodecAccess::Source;
using Sink = internal::CodecAccess::Sink;

// Reads `count` elements in steps from a reader that cannot tell how many
// bytes remain, so that memory grows only a bounded step (64 KiB, or what was
// read so far) ahead of the reads. Such a reader cannot report a failed read
// either; a step that leaves its fill pattern untouched is taken as one, and
// the value then ends with the steps read before it.
template <typename Container>
void ReadPayloadInSteps(Source& source, size_t count, Container* destination) {
  using Element = typename Container::value_type;
  constexpr size_t kFirstStepBytes = size_t{64} << 10;
  constexpr uint8_t kFill = 0xa5;
  size_t done = 0;
  while (done < count) {
    const size_t step = std::min(
        count - done, std::max(kFirstStepBytes / sizeof(Element), done));
    const bool last = done + step == count;
    destination->resize(done + step);
    auto* bytes = reinterpret_cast<uint8_t*>(&(*destination)[done]);
    const size_t step_bytes = step * sizeof(Element);
    if (!last) std::memset(bytes, kFill, step_bytes);
    source.Bytes(bytes, step_bytes);
    if (!last && std::all_of(bytes, bytes + step_bytes,
                             [](uint8_t byte) { return byte == kFill; })) {
      destination->resize(done);
      return;
    }
    done += step;
  }
}

// Reads `count` elements into `destination` when the message holds them;
// reports a failed read and leaves `destination` empty otherwise, without
// allocating for a length the message cannot hold. The elements are copied
// straight from the message where the reader lends its bytes, without first
// zero-filling the destination.
template <typename Container>
void ReadPayload(Source& source, size_t count, Container* destination) {
  using Element = typename Container::value_type;
  const size_t remaining = source.Remaining();
  if (remaining == ByteStreamReader::kUnknownRemainingBytes &&
      count > (size_t{64} << 10) / sizeof(Element)) {
    ReadPayloadInSteps(source, count, destination);
    return;
  }
  if (count > remaining / sizeof(Element)) {
    ReportInvalidRead();
    return;
  }
  if (count == 0) {
    // Still a read: past the end of the message it fails.
    uint8_t unused = 0;
    source.Bytes(&unused, 0);
    return;
  }
  const size_t bytes = count * sizeof(Element);
  if (const uint8_t* lent = source.InPlace(bytes)) {
    if (reinterpret_cast<uintptr_t>(lent) % alignof(Element) == 0) {
      const auto* first = reinterpret_cast<const Element*>(lent);
      destination->assign(first, first + count);
    } else {
      destination->resize(count);
      std::memcpy(&(*destination)[0], lent, bytes);
    }
    return;
  }
  destination->resize(count);
  source.Bytes(reinterpret_cast<uint8_t*>(&(*destination)[0]), bytes);
}

template <typename T>
EncodableValue ReadTypedList(Source& source, uint8_t alignment) {
  const size_t count = source.Size();
  std::vector<T> list;
  source.Align(alignment);
  ReadPayload(source, count, &list);
  return EncodableValue(std::move(list));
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

// Upper estimate of the encoded size of `value` without its nested elements.
size_t ShallowEncodedSize(const EncodableValue& value) {
  // Tag, the longest size encoding and the widest padding.
  constexpr size_t kHeader = 1 + 5 + 7;
  switch (value.index()) {
    case 5:
      return kHeader + std::get<std::string>(value).size();
    case 6:
      return kHeader + std::get<std::vector<uint8_t>>(value).size();
    case 7:
      return kHeader + 4 * std::get<std::vector<int32_t>>(value).size();
    case 8:
      return kHeader + 8 * std::get<std::vector<int64_t>>(value).size();
    case 9:
      return kHeader + 8 * std::get<std::vector<double>>(value).size();
    case 13:
      return kHeader + 4 * std::get<std::vector<float>>(value).size();
    default:
      return kHeader + 8;
  }
}

// Estimate of the encoded size of `value` and its direct elements, to size the
// output once for the common flat messages.
size_t EncodedSizeHint(const EncodableValue& value) {
  size_t size = ShallowEncodedSize(value);
  if (const auto* list = std::get_if<ValueList>(&value)) {
    for (const EncodableValue& element : *list) {
      size += ShallowEncodedSize(element);
    }
  } else if (const auto* map = std::get_if<ValueMap>(&value)) {
    for (const auto& entry : *map) {
      size +=
          ShallowEncodedSize(entry.first) + ShallowEncodedSize(entry.second);
    }
  }
  return size;
}

}  // namespace

namespace internal {

template <bool kPlain>
EncodableValue CodecAccess::ReadBody(const StandardCodecSerializer& serializer,
                                     uint8_t type, Source& source, int depth) {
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
      std::string string;
      ReadPayload(source, size, &string);
      return EncodableValue(std::move(string));
    }
    case kUInt8ListTag: {
      const size_t count = source.Size();
      std::vector<uint8_t> bytes;
      ReadPayload(source, count, &bytes);
      return EncodableValue(std::move(bytes));
    }
    case kInt32ListTag:
      return ReadTypedList<int32_t>(source, 4);
    case kInt64ListTag:
      return ReadTypedList<int64_t>(source, 8);
    case kDoubleListTag:
      return ReadTypedList<double>(source, 8);
    case kFloat32ListTag:
      return ReadTypedList<float>(source, 4);
    case kListTag: {
      const size_t count = source.Size();
      ValueList list;
      list.reserve(ListReservation(count, source.Remaining(), depth));
      // Nested values dispatched through an extension find their depth here.
      std::optional<ReadDepthScope> scope;
      if (!kPlain) scope.emplace(depth + 1);
      for (size_t i = 0; i < count; ++i) {
        // Every element takes at least its tag byte; a count beyond the
        // message ends the list at the end of the message.
        if (source.Remaining() == 0) {
          ReportInvalidRead();
          break;
        }
        list.push_back(ReadElement<kPlain>(serializer, source, depth + 1));
      }
      return EncodableValue(std::move(list));
    }
    case kMapTag: {
      const size_t count = source.Size();
      ValueMap map;
      std::optional<ReadDepthScope> scope;
      if (!kPlain) scope.emplace(depth + 1);
      for (size_t i = 0; i < count; ++i) {
        if (source.Remaining() == 0) {
          ReportInvalidRead();
          break;
        }
        EncodableValue key = ReadElement<kPlain>(serializer, source, depth + 1);
        EncodableValue value =
            ReadElement<kPlain>(serializer, source, depth + 1);
        // The first entry for a key stays.
        map.try_emplace(std::move(key), std::move(value));
      }
      return EncodableValue(std::move(map));
    }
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
  std::vector<uint8_t>& out = *sink.out();
  const size_t saved_start = nesting->element_start;
  const bool saved_refused = nesting->refused;
  nesting->element_start = nesting->mark = out.size();
  nesting->mark_depth = depth;
  nesting->refused = false;
  if (kPlain) {
    if (IsContainerIndex(element.index()) &&
        depth >= StandardCodecSerializer::kMaxNestingDepth) {
      ReportTooDeep("WriteValue");
      nesting->refused = true;
    } else {
      WriteBody<true>(serializer, element, sink, depth);
    }
  } else {
    serializer.WriteValue(element, sink.stream());
  }
  if (nesting->refused) {
    out.resize(nesting->element_start);
    out.push_back(kNullTag);
  }
  nesting->element_start = saved_start;
  nesting->refused = saved_refused;
}

template <bool kPlain>
void CodecAccess::WriteBody(const StandardCodecSerializer& serializer,
                            const EncodableValue& value, Sink& sink,
                            int depth) {
  switch (value.index()) {
    case 0:
      sink.Byte(kNullTag);
      break;
    case 1:
      sink.Byte(std::get<bool>(value) ? kTrueTag : kFalseTag);
      break;
    case 2:
      sink.Byte(kInt32Tag);
      sink.Number(std::get<int32_t>(value));
      break;
    case 3:
      sink.Byte(kInt64Tag);
      sink.Number(std::get<int64_t>(value));
      break;
    case 4:
      sink.Byte(kDoubleTag);
      sink.Align(8);
      sink.Number(std::get<double>(value));
      break;
    case 5: {
      const auto& string = std::get<std::string>(value);
      sink.Byte(kStringTag);
      sink.Size(string.size());
      sink.Bytes(string.data(), string.size());
      break;
    }
    case 6: {
      const auto& bytes = std::get<std::vector<uint8_t>>(value);
      sink.Byte(kUInt8ListTag);
      sink.Size(bytes.size());
      sink.Bytes(bytes.data(), bytes.size());
      break;
    }
    case 7:
      WriteTypedList(std::get<std::vector<int32_t>>(value), kInt32ListTag, 4,
                     sink);
      break;
    case 8:
      WriteTypedList(std::get<std::vector<int64_t>>(value), kInt64ListTag, 8,
                     sink);
      break;
    case 9:
      WriteTypedList(std::get<std::vector<double>>(value), kDoubleListTag, 8,
                     sink);
      break;
    case 10: {
      const auto& list = std::get<ValueList>(value);
      sink.Byte(kListTag);
      sink.Size(list.size());
      for (const EncodableValue& element : list) {
        WriteElement<kPlain>(serializer, element, sink, depth + 1);
      }
      break;
    }
    case 11: {
      const auto& map = std::get<ValueMap>(value);
      sink.Byte(kMapTag);
      sink.Size(map.size());
      for (const auto& entry : map) {
        WriteElement<kPlain>(serializer, entry.first, sink, depth + 1);
        WriteElement<kPlain>(serializer, entry.second, sink, depth + 1);
      }
      break;
    }
    case 12:
      sink.Byte(kNullTag);
      std::fputs(
          "Unhandled custom type in StandardCodecSerializer::WriteValue. "
          "Custom types require codec extensions.\n",
          stderr);
      break;
    case 13:
      WriteTypedList(std::get<std::vector<float>>(value), kFloat32ListTag, 4,
                     sink);
      break;
  }
  if (WriteNesting* nesting = sink.nesting()) {
    // A further body of the same custom value starts at this depth.
    nesting->mark = sink.out()->size();
    nesting->mark_depth = depth;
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

EncodableValue StandardCodecSerializer::ReadValue(
    ByteStreamReader* stream) const {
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
  if (depth >= kMaxNestingDepth && !IsFlatTag(type)) {
    ReportTooDeep("ReadValue");
    return EncodableValue();
  }
  if (CodecAccess::IsPlain(*this)) {
    return CodecAccess::ReadBody<true>(*this, type, source, depth);
  }
  ReadDepthScope scope(depth);
  return ReadValueOfType(type, stream);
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
  const size_t customs = sink.out()->size() - nesting->mark;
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
}

EncodableValue StandardCodecSerializer::ReadValueOfType(
    uint8_t type, ByteStreamReader* stream) const {
  Source source(stream);
  return CodecAccess::ReadBody<false>(*this, type, source, read_nesting.depth);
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
  buffer->reserve(EncodedSizeHint(message));
  ByteBufferStreamWriter writer(buffer.get());
  serializer_->WriteValue(message, &writer);
  internal::CodecAccess::FinishMessage(&writer);
  return buffer;
}

}  // namespace flutter
