// velmo-launch PROGRAM [ARG...]
//
// Starts PROGRAM with a command line that CommandLineToArgvW splits into
// exactly PROGRAM, ARG..., waits for it and exits with its exit code. Each
// PROGRAM and ARG is first unescaped ("\uXXXX" is that UTF-16 code unit, "\\"
// one backslash, see launch_arguments.h), so that a caller on a UTF-8 command
// line (Wine started from Linux) can pass any UTF-16 text, even an unpaired
// surrogate. A Windows path given with backslashes needs them doubled
// ("C:\\users\\..."; "C:\users" holds the bad escape "\us"); Unix paths and
// forward slashes need nothing.
//
// The program is found as CreateProcessW finds the first element of a command
// line. It inherits the standard handles, the environment and the current
// directory, and runs in a job object that kills it (and whatever it started)
// when the launcher ends, also when the launcher is killed (base/process.h
// starts it).
//
// Bad usage and a failed start print one line on the standard error stream
// and exit with 2.

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/process.h"
#include "base/utf16.h"
#include "base/windows_command_line.h"
#include "stand_in/launcher/launch_arguments.h"

namespace {

constexpr int kFailureExitCode = 2;

// Prints "velmo-launch: <message>" as one line on the standard error stream:
// to a console as wide text, to anything else as UTF-8.
void PrintError(std::wstring_view message) {
  const std::wstring line = L"velmo-launch: " + std::wstring(message) + L"\n";
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  DWORD written = 0;
  if (GetConsoleMode(error, &mode)) {
    WriteConsoleW(error, line.data(), static_cast<DWORD>(line.size()), &written,
                  nullptr);
    return;
  }
  const std::string utf8 = base::WideToUtf8(line);
  WriteFile(error, utf8.data(), static_cast<DWORD>(utf8.size()), &written,
            nullptr);
}

int Launch(const std::wstring& program,
           const std::vector<std::wstring>& arguments) {
  base::ProcessOptions options;
  options.program = program;
  options.utf16_arguments = arguments;
  options.in_job = true;
  std::string error;
  std::unique_ptr<base::Process> child = base::Process::Start(options, &error);
  if (!child) {
    PrintError(base::Utf8ToWide(error));
    return kFailureExitCode;
  }
  const std::optional<int64_t> exit_code =
      child->Wait(base::Process::kLongestWait);
  if (!exit_code) {
    PrintError(L"cannot wait for " + program);
    return kFailureExitCode;
  }
  return static_cast<int>(*exit_code);
}

int Main(int argc, wchar_t** argv) {
  if (argc < 2) {
    PrintError(L"usage: velmo-launch PROGRAM [ARG...]");
    return kFailureExitCode;
  }
  std::vector<std::wstring> unescaped;
  for (int i = 1; i < argc; ++i) {
    std::string error;
    std::optional<std::wstring> argument =
        stand_in::UnescapeArgument(argv[i], &error);
    if (!argument) {
      PrintError(L"argument " + std::to_wstring(i) + L": " +
                 base::Utf8ToWide(error));
      return kFailureExitCode;
    }
    unescaped.push_back(std::move(*argument));
  }
  const std::wstring program = std::move(unescaped.front());
  unescaped.erase(unescaped.begin());
  if (!base::IsQuotableProgram(program)) {
    PrintError(L"the program name is empty or holds a double quote");
    return kFailureExitCode;
  }
  return Launch(program, unescaped);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::exception& e) {
    PrintError(L"internal error: " + base::Utf8ToWide(e.what()));
    return kFailureExitCode;
  }
}
