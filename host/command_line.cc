#include "host/command_line.h"

#include <windows.h>
// Needs the declarations of windows.h.
#include <shellapi.h>

#include <cwchar>
#include <limits>
#include <memory>

namespace {

struct LocalMemoryFreer {
  void operator()(void* memory) const { ::LocalFree(memory); }
};
// The array CommandLineToArgvW allocates with LocalAlloc.
using ScopedArgumentArray = std::unique_ptr<LPWSTR[], LocalMemoryFreer>;

}  // namespace

std::string Utf8FromUtf16(const wchar_t* utf16_text) {
  if (utf16_text == nullptr) return std::string();

  // Measured with the terminator, which the result does not keep.
  const int target_length =
      ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16_text, -1,
                            nullptr, 0, nullptr, nullptr) -
      1;
  if (target_length <= 0) return std::string();

  const size_t input_length = std::wcslen(utf16_text);
  if (input_length > static_cast<size_t>(std::numeric_limits<int>::max())) {
    return std::string();
  }
  std::string utf8_text(static_cast<size_t>(target_length), '\0');
  const int converted_length = ::WideCharToMultiByte(
      CP_UTF8, WC_ERR_INVALID_CHARS, utf16_text, static_cast<int>(input_length),
      utf8_text.data(), target_length, nullptr, nullptr);
  if (converted_length == 0) return std::string();
  return utf8_text;
}

std::vector<std::string> ArgumentsFromCommandLine(const wchar_t* command_line) {
  std::vector<std::string> arguments;
  int argc = 0;
  ScopedArgumentArray argv(::CommandLineToArgvW(command_line, &argc));
  if (!argv) return arguments;

  arguments.reserve(argc > 1 ? static_cast<size_t>(argc - 1) : 0);
  // The first element is the program name.
  for (int i = 1; i < argc; ++i) {
    arguments.push_back(Utf8FromUtf16(argv[i]));
  }
  return arguments;
}

std::vector<std::string> GetCommandLineArguments() {
  return ArgumentsFromCommandLine(::GetCommandLineW());
}
