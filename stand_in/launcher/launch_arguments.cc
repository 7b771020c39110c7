/*
 * Scans the argument once from left to right, copying plain units and replacing escapes, and stops
 * at the first bad escape with its offset in the error.
 */
#include "stand_in/launcher/launch_arguments.h"

#include <cstddef>

#include "base/hex.h"

namespace stand_in {
namespace {

constexpr size_t kHexDigitsPerUnit = 4;

}  // namespace

std::optional<std::wstring> UnescapeArgument(std::wstring_view escaped,
                                             std::string* error) {
  std::wstring text;
  text.reserve(escaped.size());
  size_t i = 0;
  while (i < escaped.size()) {
    const wchar_t unit = escaped[i];
    // A backslash at the very end gets 0 here, matches neither escape and is copied as it is.
    const wchar_t next = i + 1 < escaped.size() ? escaped[i + 1] : L'\0';
    if (unit != L'\\' || (next != L'\\' && next != L'u')) {
      text += unit;
      ++i;
      continue;
    }
    if (next == L'\\') {
      text += L'\\';
      i += 2;
      continue;
    }
    // "\u": exactly four hexadecimal digits follow.
    unsigned value = 0;
    size_t digits = 0;
    while (digits < kHexDigitsPerUnit && i + 2 + digits < escaped.size()) {
      const int digit = base::HexDigitValue(escaped[i + 2 + digits]);
      if (digit < 0) break;
      value = value * 16 + static_cast<unsigned>(digit);
      ++digits;
    }
    if (digits < kHexDigitsPerUnit) {
      *error = "bad escape at offset " + std::to_string(i) +
               ": \\u needs four hexadecimal digits";
      return std::nullopt;
    }
    if (value == 0) {
      *error = "bad escape at offset " + std::to_string(i) +
               ": a command line cannot hold \\u0000";
      return std::nullopt;
    }
    text += static_cast<wchar_t>(value);
    i += 2 + kHexDigitsPerUnit;
  }
  return text;
}

}  // namespace stand_in
