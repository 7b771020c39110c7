// The argument handling of velmo-launch: undoing the escapes that let a
// caller pass any UTF-16 text (also an unpaired surrogate) through a UTF-8
// command line, and quoting arguments into a Windows command line that
// CommandLineToArgvW (and the C runtime's parser) splits back into exactly
// the same list.
//
// Pure functions on wide strings (UTF-16 code units); no state.

#ifndef STAND_IN_LAUNCHER_LAUNCH_ARGUMENTS_H_
#define STAND_IN_LAUNCHER_LAUNCH_ARGUMENTS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stand_in {

// Undoes the escapes of one argument: "\uXXXX" (exactly four hexadecimal
// digits, either case) is that UTF-16 code unit, "\\" is one backslash, and
// any other backslash stands for itself. Returns none and sets `*error` to a
// one-line description when a "\u" is not followed by four hexadecimal
// digits, or stands for the unit 0, which no command line can carry.
std::optional<std::wstring> UnescapeArgument(std::wstring_view escaped,
                                             std::string* error);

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

}  // namespace stand_in

#endif  // STAND_IN_LAUNCHER_LAUNCH_ARGUMENTS_H_
