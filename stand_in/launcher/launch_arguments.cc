#include "stand_in/launcher/launch_arguments.h"

#include <cstddef>

namespace stand_in {
namespace {

constexpr size_t kHexDigitsPerUnit = 4;

// The value of a hexadecimal digit, or -1.
int HexValue(wchar_t digit) {
  if (digit >= L'0' && digit <= L'9') return digit - L'0';
  if (digit >= L'a' && digit <= L'f') return digit - L'a' + 10;
  if (digit >= L'A' && digit <= L'F') return digit - L'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::wstring> UnescapeArgument(std::wstring_view escaped,
                                             std::string* error) {
  std::wstring text;
  text.reserve(escaped.size());
  size_t i = 0;
  while (i < escaped.size()) {
    const wchar_t unit = escaped[i];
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
      const int digit = HexValue(escaped[i + 2 + digits]);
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

std::wstring QuoteArgument(std::wstring_view argument) {
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (const wchar_t unit : argument) {
    if (unit == L'\\') {
      ++backslashes;
      continue;
    }
    if (unit == L'"') {
      // Each backslash before a quote is doubled, and the quote escaped.
      quoted.append(2 * backslashes + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    quoted += unit;
    backslashes = 0;
  }
  // Backslashes before the closing quote are doubled too.
  quoted.append(2 * backslashes, L'\\');
  quoted += L'"';
  return quoted;
}

bool IsQuotableProgram(std::wstring_view program) {
  return !program.empty() && program.find(L'"') == std::wstring_view::npos;
}

std::wstring BuildCommandLine(std::wstring_view program,
                              const std::vector<std::wstring>& arguments) {
  std::wstring command_line = L"\"";
  command_line += program;
  command_line += L'"';
  for (const std::wstring& argument : arguments) {
    command_line += L' ';
    command_line += QuoteArgument(argument);
  }
  return command_line;
}

}  // namespace stand_in
