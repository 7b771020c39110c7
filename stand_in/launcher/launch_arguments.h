// The argument handling of velmo-launch: undoing the escapes that let a
// caller pass any UTF-16 text (also an unpaired surrogate) through a UTF-8
// command line. The command line of the program it starts is built by
// base/windows_command_line.h.
//
// A pure function on wide strings (UTF-16 code units); no state.

#ifndef STAND_IN_LAUNCHER_LAUNCH_ARGUMENTS_H_
#define STAND_IN_LAUNCHER_LAUNCH_ARGUMENTS_H_

#include <optional>
#include <string>
#include <string_view>

namespace stand_in {

// Undoes the escapes of one argument: "\uXXXX" (exactly four hexadecimal
// digits, either case) is that UTF-16 code unit, "\\" is one backslash, and
// any other backslash stands for itself. Returns none and sets `*error` to a
// one-line description when a "\u" is not followed by four hexadecimal
// digits, or stands for the unit 0, which no command line can carry.
std::optional<std::wstring> UnescapeArgument(std::wstring_view escaped,
                                             std::string* error);

}  // namespace stand_in

#endif  // STAND_IN_LAUNCHER_LAUNCH_ARGUMENTS_H_
