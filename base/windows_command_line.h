// Windows command lines built from argument lists: each argument quoted so
// that CommandLineToArgvW (and the C runtime's parser) splits the line back
// into exactly the same list, whatever UTF-16 text it holds (an unpaired
// surrogate too). The one builder of every program of ours that starts a
// Windows program (base/process_windows.cc).
//
// Pure functions on wide strings (UTF-16 code units); no state.

#ifndef BASE_WINDOWS_COMMAND_LINE_H_
#define BASE_WINDOWS_COMMAND_LINE_H_

#include <string>
#include <string_view>
#include <vector>

namespace base {

// One argument in double quotes, with the quotes and the backslashes before
// them (or before the closing quote) escaped so that the command-line parser
// gives back `argument` unchanged. An empty argument becomes "".
std::wstring QuoteArgument(std::wstring_view argument);

// Whether `program` can be the first element of a command line: it is not
// empty and holds no double quote (the parser takes the program name
// literally up to the next quote).
bool IsQuotableProgram(std::wstring_view program);

// The command line "<program>" followed by each quoted argument, separated by
// single spaces.
// REQUIRES: IsQuotableProgram(program).
std::wstring BuildCommandLine(std::wstring_view program,
                              const std::vector<std::wstring>& arguments);

}  // namespace base

#endif  // BASE_WINDOWS_COMMAND_LINE_H_
