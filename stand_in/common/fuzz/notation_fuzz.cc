// Feeds any bytes to the JSON parser and the value notation.
//
// Text that parses must write back canonically: its canonical text parses to
// the same canonical text. Text that is a notation must encode to bytes that
// decode without failure, and the decoded notation must encode to the same
// bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "stand_in/common/json.h"
#include "stand_in/common/value_notation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  stand_in::JsonValue value;
  std::string error;
  if (!stand_in::ParseJson(text, &value, &error)) return 0;
  const std::string canonical = stand_in::ToJson(value);
  stand_in::JsonValue again;
  if (!stand_in::ParseJson(canonical, &again, &error) ||
      stand_in::ToJson(again) != canonical) {
    std::abort();
  }

  std::vector<uint8_t> bytes;
  if (!stand_in::EncodeNotation(text, &bytes, &error)) return 0;
  std::string decoded;
  if (!stand_in::DecodeToNotation(bytes.data(), bytes.size(), &decoded,
                                  &error)) {
    std::abort();
  }
  std::vector<uint8_t> bytes_again;
  if (!stand_in::EncodeNotation(decoded, &bytes_again, &error) ||
      bytes_again != bytes) {
    std::abort();
  }
  return 0;
}
