/*
 * Builds a command line in one pass per argument, holding back each run of backslashes until the
 * unit after it shows whether the run must be doubled.
 */
#include "base/windows_command_line.h"

#include <cstddef>

namespace base {

std::wstring QuoteArgument(std::wstring_view argument) {
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (const wchar_t unit : argument) {
    if (unit == L'\\') {
      ++backslashes;
      continue;
    }
    // For a\"b one backslash is pending at the quote, so 2 * 1 + 1 = 3 are written before it.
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
  // The program name is quoted but not escaped, because the parser reads it literally up to the
  // next quote.
  std::wstring command_line = L"\"";
  command_line += program;
  command_line += L'"';
  for (const std::wstring& argument : arguments) {
    command_line += L' ';
    command_line += QuoteArgument(argument);
  }
  return command_line;
}

}  // namespace base
