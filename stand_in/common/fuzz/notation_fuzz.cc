// Feeds any bytes to the JSON reader and the value notation.
//
// Text that parses must write back stably: its compact text parses to the
// same compact text. Text that is a notation must encode to bytes that decode
// without failure, and the decoded notation must encode to the same bytes.
// Every refusal is one line.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "stand_in/common/json.h"
#include "stand_in/common/value_notation.h"

namespace {

void CheckOneLine(const std::string& error) {
  if (error.empty() || error.find('\n') != std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  stand_in::Json value;
  std::string error;
  if (!stand_in::ParseJson(text, &value, &error)) {
    CheckOneLine(error);
    return 0;
  }
  const std::string compact = stand_in::ToJson(value);
  stand_in::Json again;
  if (!stand_in::ParseJson(compact, &again, &error) ||
      stand_in::ToJson(again) != compact) {
    std::abort();
  }

  std::vector<uint8_t> bytes;
  error.clear();
  if (!stand_in::EncodeNotation(text, &bytes, &error)) {
    CheckOneLine(error);
    return 0;
  }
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
