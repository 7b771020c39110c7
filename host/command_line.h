// The process's command-line arguments as UTF-8, for the Dart entrypoint.

#ifndef HOST_COMMAND_LINE_H_
#define HOST_COMMAND_LINE_H_

#include <string>
#include <vector>

// The UTF-8 form of a NUL-terminated UTF-16 text. An absent text, an empty
// one and one that is not valid UTF-16 (an unpaired surrogate) all give the
// empty string.
std::string Utf8FromUtf16(const wchar_t* utf16_text);

// Splits `command_line` as the system splits a process's command line, drops
// the first element (the program name) and converts the rest with
// Utf8FromUtf16, keeping each at its position. Empty when the line cannot be
// split.
std::vector<std::string> ArgumentsFromCommandLine(const wchar_t* command_line);

// ArgumentsFromCommandLine of this process's own command line.
std::vector<std::string> GetCommandLineArguments();

#endif  // HOST_COMMAND_LINE_H_
