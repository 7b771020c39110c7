/*
 * Turns a UTF-16 command line into UTF-8 arguments: the system splits it, and each piece after the
 * program name is converted on its own, so a refused one becomes an empty string without shifting
 * the others.
 */
#include "host/command_line.h"

#include <windows.h>
// Needs the declarations of windows.h.
#include <shellapi.h>

#include "base/utf16.h"
#include "base/win32_handles.h"

std::string Utf8FromUtf16(const wchar_t* utf16_text) {
  if (utf16_text == nullptr) return std::string();
  return base::Utf16ToUtf8(utf16_text, base::InvalidText::kRefuse)
      .value_or(std::string());
}

std::vector<std::string> ArgumentsFromCommandLine(const wchar_t* command_line) {
  std::vector<std::string> arguments;
  int argc = 0;
  const base::UniqueLocalMemory<LPWSTR> argv(
      ::CommandLineToArgvW(command_line, &argc));
  if (!argv) return arguments;

  // With an argc of 0, casting argc - 1 to size_t would request a huge reservation.
  arguments.reserve(argc > 1 ? static_cast<size_t>(argc - 1) : 0);
  // The first element is the program name.
  for (int i = 1; i < argc; ++i) {
    arguments.push_back(Utf8FromUtf16(argv.get()[i]));
  }
  return arguments;
}

std::vector<std::string> GetCommandLineArguments() {
  return ArgumentsFromCommandLine(::GetCommandLineW());
}
