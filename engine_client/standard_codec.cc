#include "engine_client/standard_codec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <utility>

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

// A process-wide object that is never destroyed, so that it stays usable from
// other threads and static destructors until the process ends.
template <typename T>
class NoDestructor {
 public:
  template <typename... Args>
  explicit NoDestructor(Args&&... args) : value_(std::forward<Args>(args)...) {}
  ~NoDestructor() {}

  NoDestructor(const NoDestructor&) = delete;
  NoDestructor& operator=(const NoDestructor&) = delete;

  T& operator*() { return value_; }
  T* operator->() { return &value_; }

 private:
  union {
    T value_;
  };
};

void ReportInvalidRead() {
  // Same line as the buffer reader prints for a read past the end.
  std::fputs("Invalid read in StandardCodecByteStreamReader\n", stderr);
}

// Nesting of the reads and writes in progress on this thread. Kept outside the
// serializer so that the bound also holds when the recursion passes through
// an extension's overrides, which need not cooperate.
struct NestingState {
  // Lists, maps and nested ReadValue calls being read.
  int read_levels = 0;
  // ReadValue calls in progress; the outermost one is not a nesting level.
  int read_value_calls = 0;
  // Lists and maps being written.
  int write_levels = 0;
};

thread_local NestingState nesting;

// One level of reading or writing, for the lifetime of the scope.
class NestingLevel {
 public:
  explicit NestingLevel(int* levels) : levels_(levels) { ++*levels_; }
  ~NestingLevel() { --*levels_; }

  NestingLevel(const NestingLevel&) = delete;
  NestingLevel& operator=(const NestingLevel&) = delete;

  int depth() const { return *levels_; }
  bool too_deep() const {
    return *levels_ > StandardCodecSerializer::kMaxNestingDepth;
  }

 private:
  int* const levels_;
};

// A ReadValue call: a nesting level unless it is the outermost one.
class ReadValueScope {
 public:
  ReadValueScope() : nested_(nesting.read_value_calls > 0) {
    ++nesting.read_value_calls;
    if (nested_) ++nesting.read_levels;
  }
  ~ReadValueScope() {
    --nesting.read_value_calls;
    if (nested_) --nesting.read_levels;
  }

  ReadValueScope(const ReadValueScope&) = delete;
  ReadValueScope& operator=(const ReadValueScope&) = delete;

  bool too_deep() const {
    return nesting.read_levels > StandardCodecSerializer::kMaxNestingDepth;
  }

 private:
  const bool nested_;
};

// Elements to reserve for a list that declares `count` elements: never more
// than the remaining bytes could hold (one byte per element at least), and
// halved per nesting level, so that the reservations of a chain of nested
// lists that all overstate their counts add up to at most twice the message.
size_t ListReservation(size_t count, size_t remaining, int depth) {
  const int shift = std::min(std::max(depth - 1, 0), 63);
  return std::min(count, remaining >> shift);
}

// Reads `count` bytes into `destination` when the message holds them; reports
// a failed read and leaves `destination` empty otherwise, without allocating
// for a length the message cannot hold.
template <typename Container>
void ReadPayload(ByteStreamReader* stream, size_t count,
                 Container* destination) {
  using Element = typename Container::value_type;
  if (count > stream->RemainingBytes() / sizeof(Element)) {
    ReportInvalidRead();
    return;
  }
  if (count == 0) {
    // Still a read: past the end of the message it fails.
    uint8_t unused = 0;
    stream->ReadBytes(&unused, 0);
    return;
  }
  if constexpr (sizeof(Element) == 1) {
    // Straight from the message: no zero-filled buffer to copy over.
    if (const uint8_t* bytes = stream->ReadInPlace(count)) {
      const auto* first = reinterpret_cast<const Element*>(bytes);
      destination->assign(first, first + count);
      return;
    }
  }
  destination->resize(count);
  stream->ReadBytes(reinterpret_cast<uint8_t*>(&(*destination)[0]),
                    count * sizeof(Element));
}

template <typename T>
EncodableValue ReadTypedList(ByteStreamReader* stream, size_t count,
                             uint8_t alignment) {
  std::vector<T> list;
  stream->ReadAlignment(alignment);
  ReadPayload(stream, count, &list);
  return EncodableValue(std::move(list));
}

// The padding is written for an empty list too: every reader (this one and
// the Dart side) skips to the element boundary whatever the count, so a list
// without it would have the reader skip the first bytes of the next value.
template <typename T>
void WriteTypedListBody(const std::vector<T>& list, uint8_t alignment,
                        ByteStreamWriter* stream) {
  stream->WriteAlignment(alignment);
  if (list.empty()) return;
  stream->WriteBytes(reinterpret_cast<const uint8_t*>(list.data()),
                     list.size() * sizeof(T));
}

template <typename T>
void WriteNumber(T number, ByteStreamWriter* stream) {
  uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &number, sizeof(T));
  stream->WriteBytes(bytes, sizeof(T));
}

template <typename T>
T ReadNumber(ByteStreamReader* stream) {
  T number{};
  uint8_t bytes[sizeof(T)] = {};
  stream->ReadBytes(bytes, sizeof(T));
  std::memcpy(&number, bytes, sizeof(T));
  return number;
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

const StandardCodecSerializer& StandardCodecSerializer::GetInstance() {
  static NoDestructor<StandardCodecSerializer> instance;
  return *instance;
}

EncodableValue StandardCodecSerializer::ReadValue(
    ByteStreamReader* stream) const {
  ReadValueScope scope;
  const uint8_t type = stream->ReadByte();
  // Past the bound only values that cannot nest are read. They are still
  // read (not refused) so that a value decoded up to the bound is written and
  // read back the same.
  if (scope.too_deep() && !IsFlatTag(type)) {
    std::fputs("Nesting too deep in StandardCodecSerializer::ReadValue\n",
               stderr);
    return EncodableValue();
  }
  return ReadValueOfType(type, stream);
}

void StandardCodecSerializer::WriteValue(const EncodableValue& value,
                                         ByteStreamWriter* stream) const {
  switch (value.index()) {
    case 0:
      stream->WriteByte(kNullTag);
      return;
    case 1:
      stream->WriteByte(std::get<bool>(value) ? kTrueTag : kFalseTag);
      return;
    case 2:
      stream->WriteByte(kInt32Tag);
      WriteNumber(std::get<int32_t>(value), stream);
      return;
    case 3:
      stream->WriteByte(kInt64Tag);
      WriteNumber(std::get<int64_t>(value), stream);
      return;
    case 4:
      stream->WriteByte(kDoubleTag);
      stream->WriteAlignment(8);
      WriteNumber(std::get<double>(value), stream);
      return;
    case 5: {
      const auto& string = std::get<std::string>(value);
      stream->WriteByte(kStringTag);
      WriteSize(string.size(), stream);
      if (!string.empty()) {
        stream->WriteBytes(reinterpret_cast<const uint8_t*>(string.data()),
                           string.size());
      }
      return;
    }
    case 6: {
      const auto& bytes = std::get<std::vector<uint8_t>>(value);
      stream->WriteByte(kUInt8ListTag);
      WriteSize(bytes.size(), stream);
      if (!bytes.empty()) stream->WriteBytes(bytes.data(), bytes.size());
      return;
    }
    case 7: {
      const auto& list = std::get<std::vector<int32_t>>(value);
      stream->WriteByte(kInt32ListTag);
      WriteSize(list.size(), stream);
      WriteTypedListBody(list, 4, stream);
      return;
    }
    case 8: {
      const auto& list = std::get<std::vector<int64_t>>(value);
      stream->WriteByte(kInt64ListTag);
      WriteSize(list.size(), stream);
      WriteTypedListBody(list, 8, stream);
      return;
    }
    case 9: {
      const auto& list = std::get<std::vector<double>>(value);
      stream->WriteByte(kDoubleListTag);
      WriteSize(list.size(), stream);
      WriteTypedListBody(list, 8, stream);
      return;
    }
    case 10:
    case 11: {
      NestingLevel level(&nesting.write_levels);
      if (level.too_deep()) {
        stream->WriteByte(kNullTag);
        std::fputs("Nesting too deep in StandardCodecSerializer::WriteValue\n",
                   stderr);
        return;
      }
      if (const auto* list = std::get_if<ValueList>(&value)) {
        stream->WriteByte(kListTag);
        WriteSize(list->size(), stream);
        for (const EncodableValue& element : *list) {
          WriteValue(element, stream);
        }
      } else {
        const auto& map = std::get<ValueMap>(value);
        stream->WriteByte(kMapTag);
        WriteSize(map.size(), stream);
        for (const auto& entry : map) {
          WriteValue(entry.first, stream);
          WriteValue(entry.second, stream);
        }
      }
      return;
    }
    case 12:
      stream->WriteByte(kNullTag);
      std::fputs(
          "Unhandled custom type in StandardCodecSerializer::WriteValue. "
          "Custom types require codec extensions.\n",
          stderr);
      return;
    case 13: {
      const auto& list = std::get<std::vector<float>>(value);
      stream->WriteByte(kFloat32ListTag);
      WriteSize(list.size(), stream);
      WriteTypedListBody(list, 4, stream);
      return;
    }
  }
}

EncodableValue StandardCodecSerializer::ReadValueOfType(
    uint8_t type, ByteStreamReader* stream) const {
  switch (type) {
    case kNullTag:
      return EncodableValue();
    case kTrueTag:
      return EncodableValue(true);
    case kFalseTag:
      return EncodableValue(false);
    case kInt32Tag:
      return EncodableValue(ReadNumber<int32_t>(stream));
    case kInt64Tag:
      return EncodableValue(ReadNumber<int64_t>(stream));
    case kDoubleTag:
      stream->ReadAlignment(8);
      return EncodableValue(ReadNumber<double>(stream));
    case kLargeIntTag:
    case kStringTag: {
      const size_t size = ReadSize(stream);
      std::string string;
      ReadPayload(stream, size, &string);
      return EncodableValue(std::move(string));
    }
    case kUInt8ListTag: {
      const size_t count = ReadSize(stream);
      std::vector<uint8_t> bytes;
      ReadPayload(stream, count, &bytes);
      return EncodableValue(std::move(bytes));
    }
    case kInt32ListTag:
      return ReadTypedList<int32_t>(stream, ReadSize(stream), 4);
    case kInt64ListTag:
      return ReadTypedList<int64_t>(stream, ReadSize(stream), 8);
    case kDoubleListTag:
      return ReadTypedList<double>(stream, ReadSize(stream), 8);
    case kFloat32ListTag:
      return ReadTypedList<float>(stream, ReadSize(stream), 4);
    case kListTag: {
      NestingLevel level(&nesting.read_levels);
      if (level.too_deep()) {
        std::fputs(
            "Nesting too deep in StandardCodecSerializer::ReadValueOfType\n",
            stderr);
        return EncodableValue();
      }
      const size_t count = ReadSize(stream);
      ValueList list;
      list.reserve(
          ListReservation(count, stream->RemainingBytes(), level.depth()));
      for (size_t i = 0; i < count; ++i) {
        // Every element takes at least its tag byte; a count beyond the
        // message ends the list at the end of the message.
        if (stream->RemainingBytes() == 0) {
          ReportInvalidRead();
          break;
        }
        const uint8_t element_type = stream->ReadByte();
        list.push_back(ReadValueOfType(element_type, stream));
      }
      return EncodableValue(std::move(list));
    }
    case kMapTag: {
      NestingLevel level(&nesting.read_levels);
      if (level.too_deep()) {
        std::fputs(
            "Nesting too deep in StandardCodecSerializer::ReadValueOfType\n",
            stderr);
        return EncodableValue();
      }
      const size_t count = ReadSize(stream);
      ValueMap map;
      for (size_t i = 0; i < count; ++i) {
        if (stream->RemainingBytes() == 0) {
          ReportInvalidRead();
          break;
        }
        const uint8_t key_type = stream->ReadByte();
        EncodableValue key = ReadValueOfType(key_type, stream);
        const uint8_t value_type = stream->ReadByte();
        EncodableValue value = ReadValueOfType(value_type, stream);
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

size_t StandardCodecSerializer::ReadSize(ByteStreamReader* stream) const {
  const uint8_t byte = stream->ReadByte();
  if (byte < kSize16Mark) return byte;
  if (byte == kSize16Mark) return ReadNumber<uint16_t>(stream);
  return ReadNumber<uint32_t>(stream);
}

void StandardCodecSerializer::WriteSize(size_t size,
                                        ByteStreamWriter* stream) const {
  if (size < kSize16Mark) {
    stream->WriteByte(static_cast<uint8_t>(size));
  } else if (size <= 0xffff) {
    stream->WriteByte(kSize16Mark);
    WriteNumber(static_cast<uint16_t>(size), stream);
  } else {
    stream->WriteByte(kSize32Mark);
    WriteNumber(static_cast<uint32_t>(size), stream);
  }
}

const StandardMessageCodec& StandardMessageCodec::GetInstance(
    const StandardCodecSerializer* serializer) {
  if (!serializer) serializer = &StandardCodecSerializer::GetInstance();
  // The lock costs nothing at the rate channels are set up and keeps a
  // request from another thread from corrupting the registry.
  static NoDestructor<std::mutex> mutex;
  static NoDestructor<std::map<const StandardCodecSerializer*,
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
  return buffer;
}

}  // namespace flutter
