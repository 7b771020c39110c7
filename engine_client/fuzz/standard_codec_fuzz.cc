// Decodes any bytes with the standard codec and with a codec extension, and
// encodes what comes back. Where the extension read none of its own tags,
// both must have read the same value. The costlier checks run on a share of
// the inputs each, chosen by a hash of the input's own bytes, so that the
// fuzzer keeps and mutates the inputs that reach new code in them too:
//
//   - one input in kRoundTripShare: the encoding decodes, and encodes again
//     to the same bytes;
//   - one input in kUnsizedShare: the same bytes decoded through a reader
//     that cannot tell its remaining bytes, twice, with each serializer. The
//     heap taken stays within kHeapPerByte per message byte and kHeapSlack,
//     both decodings agree, and where that reader saw no failed read and no
//     data that looks like one (stream_cursors.h) the value is the one the
//     codec read.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "engine_client/encodable_value.h"
#include "engine_client/standard_codec.h"
#include "engine_client/stream_cursors.h"
#include "engine_client/testing/fuzz_failure_lines.h"
#include "engine_client/testing/heap_counter.h"
#include "engine_client/testing/minimal_reader.h"
#include "engine_client/testing/test_serializer.h"

namespace flutter {
namespace {

// Whether `test` holds for `root` or any value nested in it (in a list, a
// map, a Box or a Record); `test` also learns whether the value is part of a
// map key.
template <typename Test>
bool AnyNested(const EncodableValue& root, Test test) {
  std::vector<std::pair<const EncodableValue*, bool>> pending = {
      {&root, false}};
  while (!pending.empty()) {
    const auto [value, in_key] = pending.back();
    pending.pop_back();
    if (test(*value, in_key)) return true;
    if (const auto* list = std::get_if<ValueList>(value)) {
      for (const EncodableValue& element : *list) {
        pending.emplace_back(&element, in_key);
      }
    } else if (const auto* map = std::get_if<ValueMap>(value)) {
      for (const auto& entry : *map) {
        pending.emplace_back(&entry.first, true);
        pending.emplace_back(&entry.second, in_key);
      }
    } else if (const auto* custom = std::get_if<CustomValue>(value)) {
      if (const auto* box = std::any_cast<test::Box>(&custom->value())) {
        pending.emplace_back(&box->inner, in_key);
      } else if (const auto* record =
                     std::any_cast<test::Record>(&custom->value())) {
        for (const EncodableValue& field : record->fields) {
          pending.emplace_back(&field, in_key);
        }
      }
    }
  }
  return false;
}

template <typename T>
bool AnyNaN(const std::vector<T>& numbers) {
  for (T number : numbers) {
    if (std::isnan(number)) return true;
  }
  return false;
}

// Whether a map key holds a NaN or a custom value. NaN keys break the map's
// ordering, and custom values order by their storage address, so the order
// of such entries (and which of them a second decode keeps) may differ.
bool HasUnstableMapKey(const EncodableValue& root) {
  return AnyNested(root, [](const EncodableValue& value, bool in_key) {
    if (!in_key) return false;
    if (std::holds_alternative<CustomValue>(value)) return true;
    if (const auto* number = std::get_if<double>(&value)) {
      return std::isnan(*number);
    }
    if (const auto* doubles = std::get_if<std::vector<double>>(&value)) {
      return AnyNaN(*doubles);
    }
    if (const auto* floats = std::get_if<std::vector<float>>(&value)) {
      return AnyNaN(*floats);
    }
    return false;
  });
}

// The test extension, counting the values of its own tags that it reads.
class CountingSerializer : public test::TestSerializer {
 public:
  mutable int own_tags_read = 0;

 protected:
  EncodableValue ReadValueOfType(uint8_t type,
                                 ByteStreamReader* stream) const override {
    if (type >= test::kBoxTag && type <= test::kRawTag) ++own_tags_read;
    return TestSerializer::ReadValueOfType(type, stream);
  }
};

// The heap a decode may take: the values in memory are larger than their
// wire form (a one-byte null in a list is a value object, and a list's
// storage may be twice its elements), and a reader that cannot tell its size
// adds a bounded step per list or map still open at the end of the message.
constexpr size_t kHeapPerByte = 256;
constexpr size_t kHeapSlack = size_t{1} << 20;

// The shares of the inputs that the costlier checks run on (see the top).
constexpr uint64_t kRoundTripShare = 4;
constexpr uint64_t kUnsizedShare = 4;

// A hash of the input's bytes (FNV-1a), which picks the checks it gets.
uint64_t HashOf(const uint8_t* data, size_t size) {
  uint64_t hash = 0xcbf29ce484222325u;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 0x100000001b3u;
  return hash;
}

// A reader of unknown size that also notes data that a decoder takes for a
// failed read: a probe's fill byte, or the failed-read mark at the end of a
// payload step.
class NotingReader : public test::MinimalReader {
 public:
  using MinimalReader::MinimalReader;

  void ReadBytes(uint8_t* destination, size_t count) override {
    const int failed_before = failed_reads;
    MinimalReader::ReadBytes(destination, count);
    if (failed_reads != failed_before) return;
    using internal::StreamCursor;
    constexpr size_t kMark = sizeof StreamCursor::kFailedReadMark;
    if ((count == 1 && destination[0] == StreamCursor::kProbeFill) ||
        (count >= kMark &&
         std::memcmp(destination + count - kMark, StreamCursor::kFailedReadMark,
                     kMark) == 0)) {
      looked_like_a_failure = true;
    }
  }

  bool looked_like_a_failure = false;
};

// The encoding of what `serializer` decodes from the message through a
// reader of unknown size, or none when the extension raised a failure;
// checks the heap it took.
std::unique_ptr<std::vector<uint8_t>> ReadUnsized(
    const StandardCodecSerializer& serializer,
    const std::vector<uint8_t>& message, bool* exact) {
  NotingReader reader(message);
  const size_t before = test::LiveHeapBytes();
  test::ResetPeakHeap();
  std::unique_ptr<EncodableValue> value;
  try {
    value = std::make_unique<EncodableValue>(serializer.ReadValue(&reader));
  } catch (const std::exception&) {
    // A malformed body of the extension's, as the codec also finds.
  }
  if (test::PeakHeapBytes() - before >
      kHeapPerByte * message.size() + kHeapSlack) {
    test::FailFuzzTarget(
        "a reader of unknown size took more heap than the message allows");
  }
  if (value == nullptr || HasUnstableMapKey(*value)) return nullptr;
  *exact = reader.failed_reads == 0 && !reader.looked_like_a_failure;
  return StandardMessageCodec::GetInstance(&serializer).EncodeMessage(*value);
}

// Decodes the message with `serializer` through a reader of unknown size,
// twice: both must read the same value, and where that reader saw no failed
// read (or data that looks like one), the value must be `expected`, the
// codec's reading.
void CheckUnknownSizeReading(const StandardCodecSerializer& serializer,
                             const uint8_t* data, size_t size,
                             const std::vector<uint8_t>* expected) {
  const std::vector<uint8_t> message(data, data + size);
  bool exact = false;
  const std::unique_ptr<std::vector<uint8_t>> first =
      ReadUnsized(serializer, message, &exact);
  const std::unique_ptr<std::vector<uint8_t>> second =
      ReadUnsized(serializer, message, &exact);
  if ((first == nullptr) != (second == nullptr) ||
      (first != nullptr && *first != *second)) {
    test::FailFuzzTarget("a reader of unknown size read one message two ways");
  }
  if (first != nullptr && exact && expected != nullptr && *first != *expected) {
    test::FailFuzzTarget(
        "a reader of unknown size read a message unlike the codec");
  }
}

// Decodes the message with `codec` and returns the encoding of what came
// back, or null when the message is undecodable. With `round_trip`, requires
// that the encoding decodes and encodes again to the same bytes.
std::unique_ptr<std::vector<uint8_t>> DecodeAndEncode(
    const StandardMessageCodec& codec, const uint8_t* data, size_t size,
    bool round_trip) {
  std::unique_ptr<EncodableValue> value = codec.DecodeMessage(data, size);
  if (!value) return nullptr;
  std::unique_ptr<std::vector<uint8_t>> first = codec.EncodeMessage(*value);
  if (!round_trip) return first;
  std::unique_ptr<EncodableValue> again = codec.DecodeMessage(*first);
  if (!again) test::FailFuzzTarget("own encoding failed to decode");
  std::unique_ptr<std::vector<uint8_t>> second = codec.EncodeMessage(*again);
  if (*first != *second && !HasUnstableMapKey(*value)) {
    test::FailFuzzTarget("second encoding differs from the first");
  }
  return first;
}

}  // namespace
}  // namespace flutter

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  test::BufferFailureLines();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const flutter::CountingSerializer extension;
  const uint64_t hash = flutter::HashOf(data, size);
  const bool round_trip = hash % flutter::kRoundTripShare == 0;
  const std::unique_ptr<std::vector<uint8_t>> standard =
      flutter::DecodeAndEncode(flutter::StandardMessageCodec::GetInstance(),
                               data, size, round_trip);
  extension.own_tags_read = 0;
  const std::unique_ptr<std::vector<uint8_t>> extended =
      flutter::DecodeAndEncode(
          flutter::StandardMessageCodec::GetInstance(&extension), data, size,
          round_trip);
  // The standard serializer reads everything itself, the extension hands
  // every nested tag to its virtual operations. Where the extension read
  // none of its own tags, both read the same value.
  if (standard && extended && extension.own_tags_read == 0 &&
      *standard != *extended) {
    test::FailFuzzTarget(
        "the standard serializer and an extension read a message "
        "differently");
  }
  if (hash / flutter::kRoundTripShare % flutter::kUnsizedShare == 0) {
    flutter::CheckUnknownSizeReading(
        flutter::StandardCodecSerializer::GetInstance(), data, size,
        standard.get());
    flutter::CheckUnknownSizeReading(extension, data, size, extended.get());
  }
  return 0;
}
