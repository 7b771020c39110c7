// Decodes any bytes with the standard codec and with a codec extension. When
// a value comes back, re-encodes it, decodes that, and requires the second
// encoding to equal the first byte for byte.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "engine_client/encodable_value.h"
#include "engine_client/standard_codec.h"
#include "engine_client/testing/test_serializer.h"

namespace flutter {
namespace {

// Whether a map key holds a NaN or a custom value. NaN keys break the map's
// ordering, and custom values order by their storage address, so the order
// of such entries (and which of them a second decode keeps) may differ.
bool HasUnstableMapKey(const EncodableValue& root) {
  std::vector<std::pair<const EncodableValue*, bool>> pending = {
      {&root, false}};
  while (!pending.empty()) {
    const auto [value, in_key] = pending.back();
    pending.pop_back();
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
      if (in_key) return true;
      if (const auto* box = std::any_cast<testing::Box>(&custom->value())) {
        pending.emplace_back(&box->inner, in_key);
      }
    } else if (!in_key) {
      continue;
    } else if (const auto* number = std::get_if<double>(value)) {
      if (std::isnan(*number)) return true;
    } else if (const auto* doubles = std::get_if<std::vector<double>>(value)) {
      for (double element : *doubles) {
        if (std::isnan(element)) return true;
      }
    } else if (const auto* floats = std::get_if<std::vector<float>>(value)) {
      for (float element : *floats) {
        if (std::isnan(element)) return true;
      }
    }
  }
  return false;
}

void CheckRoundTrip(const StandardMessageCodec& codec, const uint8_t* data,
                    size_t size) {
  std::unique_ptr<EncodableValue> value = codec.DecodeMessage(data, size);
  if (!value) return;
  std::unique_ptr<std::vector<uint8_t>> first = codec.EncodeMessage(*value);
  std::unique_ptr<EncodableValue> again = codec.DecodeMessage(*first);
  if (!again) {
    std::fputs("own encoding failed to decode\n", stderr);
    std::abort();
  }
  std::unique_ptr<std::vector<uint8_t>> second = codec.EncodeMessage(*again);
  if (*first != *second && !HasUnstableMapKey(*value)) {
    std::fputs("second encoding differs from the first\n", stderr);
    std::abort();
  }
}

}  // namespace
}  // namespace flutter

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  flutter::CheckRoundTrip(flutter::StandardMessageCodec::GetInstance(), data,
                          size);
  flutter::CheckRoundTrip(flutter::testing::TestSerializer::Codec(), data,
                          size);
  return 0;
}
