// Decodes any bytes with the standard codec and with a codec extension. When
// a value comes back, re-encodes it, decodes that, and requires the second
// encoding to equal the first byte for byte. Where the extension read none of
// its own tags, both must have read the same value.
//
// Then decodes the same bytes with each serializer through a reader that
// cannot tell its remaining bytes, and requires that the heap it took stays
// within kHeapPerByte per message byte and kHeapSlack, and that, where that
// reader saw no failed read, the value is the one the codec read.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "engine_client/encodable_value.h"
#include "engine_client/standard_codec.h"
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

// Decodes the message with `serializer` through a reader that cannot tell
// its remaining bytes, and checks the heap it takes; where that reader saw
// no failed read, requires the value's encoding to be `expected` (the codec's
// reading), unless map keys make encodings unstable.
void CheckUnknownSizeReading(const StandardCodecSerializer& serializer,
                             const uint8_t* data, size_t size,
                             const std::vector<uint8_t>* expected) {
  const std::vector<uint8_t> message(data, data + size);
  test::MinimalReader reader(message);
  const size_t before = test::LiveHeapBytes();
  test::ResetPeakHeap();
  std::unique_ptr<EncodableValue> value;
  try {
    value = std::make_unique<EncodableValue>(serializer.ReadValue(&reader));
  } catch (const std::exception&) {
    // A malformed body of the extension's, as the codec also finds.
  }
  if (test::PeakHeapBytes() - before > kHeapPerByte * size + kHeapSlack) {
    test::FailFuzzTarget(
        "a reader of unknown size took more heap than the message allows");
  }
  if (reader.failed_reads != 0 || value == nullptr || expected == nullptr ||
      HasUnstableMapKey(*value)) {
    return;
  }
  if (*StandardMessageCodec::GetInstance(&serializer).EncodeMessage(*value) !=
      *expected) {
    test::FailFuzzTarget(
        "a reader of unknown size read a message unlike the codec");
  }
}

// Decodes the message with `codec`; when a value comes back, requires that
// its encoding decodes and encodes again to the same bytes. Returns that
// encoding, or null when the message is undecodable.
std::unique_ptr<std::vector<uint8_t>> CheckRoundTrip(
    const StandardMessageCodec& codec, const uint8_t* data, size_t size) {
  std::unique_ptr<EncodableValue> value = codec.DecodeMessage(data, size);
  if (!value) return nullptr;
  std::unique_ptr<std::vector<uint8_t>> first = codec.EncodeMessage(*value);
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
  const std::unique_ptr<std::vector<uint8_t>> standard =
      flutter::CheckRoundTrip(flutter::StandardMessageCodec::GetInstance(),
                              data, size);
  extension.own_tags_read = 0;
  const std::unique_ptr<std::vector<uint8_t>> extended =
      flutter::CheckRoundTrip(
          flutter::StandardMessageCodec::GetInstance(&extension), data, size);
  // The standard serializer reads everything itself, the extension hands
  // every nested tag to its virtual operations. Where the extension read
  // none of its own tags, both read the same value.
  if (standard && extended && extension.own_tags_read == 0 &&
      *standard != *extended) {
    test::FailFuzzTarget(
        "the standard serializer and an extension read a message "
        "differently");
  }
  flutter::CheckUnknownSizeReading(
      flutter::StandardCodecSerializer::GetInstance(), data, size,
      standard.get());
  flutter::CheckUnknownSizeReading(extension, data, size, extended.get());
  return 0;
}
