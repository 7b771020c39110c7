// A child program for velmo_launch_test: writes what it received to its
// standard output and exits with a chosen code.
//
// Output, one item per line ("\n"):
//   pid <process id>
//   argc <number of elements, the program name included>
//   then each element of CommandLineToArgvW(GetCommandLineW()), as its UTF-16
//   code units in four lower-case hexadecimal digits each (an empty element
//   gives an empty line).
// Exit code: the decimal value of VELMO_PROBE_EXIT_CODE, 0 when unset. When
// VELMO_PROBE_WAIT is set, it then waits until it is ended from outside.

#include <windows.h>
// Needs the declarations of windows.h.
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "base/win32_handles.h"

namespace {

std::string Describe() {
  std::string text = "pid " + std::to_string(GetCurrentProcessId()) + "\n";
  int count = 0;
  const base::UniqueLocalMemory<wchar_t*> arguments(
      CommandLineToArgvW(GetCommandLineW(), &count));
  if (!arguments) count = 0;
  text += "argc " + std::to_string(count) + "\n";
  for (int i = 0; i < count; ++i) {
    for (const wchar_t* unit = arguments.get()[i]; *unit != L'\0'; ++unit) {
      char hex[8];
      std::snprintf(hex, sizeof(hex), "%04x", static_cast<unsigned>(*unit));
      text += hex;
    }
    text += "\n";
  }
  return text;
}

DWORD ChosenExitCode() {
  wchar_t value[32] = {};
  const DWORD size =
      GetEnvironmentVariableW(L"VELMO_PROBE_EXIT_CODE", value, 32);
  if (size == 0 || size >= 32) return 0;
  return static_cast<DWORD>(std::wcstoul(value, nullptr, 10));
}

}  // namespace

int main() {
  const std::string text = Describe();
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(),
            static_cast<DWORD>(text.size()), &written, nullptr);
  if (GetEnvironmentVariableW(L"VELMO_PROBE_WAIT", nullptr, 0) != 0) {
    Sleep(INFINITE);
  }
  ExitProcess(ChosenExitCode());
}
