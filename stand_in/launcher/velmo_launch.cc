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
// when the launcher ends, also when the launcher is killed.
//
// Bad usage and a failed start print one line on the standard error stream
// and exit with 2.

#include <windows.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "stand_in/launcher/launch_arguments.h"

namespace {

constexpr int kFailureExitCode = 2;

struct KernelHandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
// A kernel object (job, process, thread, duplicated standard handle); never
// INVALID_HANDLE_VALUE.
using UniqueKernelHandle =
    std::unique_ptr<std::remove_pointer_t<HANDLE>, KernelHandleCloser>;

std::string ToUtf8(std::wstring_view text) {
  if (text.empty()) return std::string();
  // Without WC_ERR_INVALID_CHARS an unpaired surrogate becomes U+FFFD.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(),
                                       static_cast<int>(text.size()), nullptr,
                                       0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                      utf8.data(), size, nullptr, nullptr);
  return utf8;
}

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
  const std::string utf8 = ToUtf8(line);
  WriteFile(error, utf8.data(), static_cast<DWORD>(utf8.size()), &written,
            nullptr);
}

std::wstring ToWide(std::string_view text) {
  if (text.empty()) return std::wstring();
  const int size = MultiByteToWideChar(
      CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                      wide.data(), size);
  return wide;
}

// The system's text for a Win32 error code, on one line.
std::wstring SystemErrorText(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD size = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::unique_ptr<wchar_t, decltype(&LocalFree)> owned(buffer, &LocalFree);
  std::wstring text = size == 0
                          ? std::wstring()
                          : std::wstring(buffer, static_cast<size_t>(size));
  for (wchar_t& unit : text) {
    if (unit == L'\r' || unit == L'\n') unit = L' ';
  }
  while (!text.empty() && (text.back() == L' ' || text.back() == L'.')) {
    text.pop_back();
  }
  return L"error " + std::to_wstring(code) +
         (text.empty() ? std::wstring() : L" (" + text + L")");
}

// An inheritable duplicate of one of this process's standard handles, or
// none when there is no such handle (the child then gets none either).
UniqueKernelHandle InheritableStandardHandle(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  HANDLE duplicate = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(),
                       &duplicate, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return UniqueKernelHandle(duplicate);
}

// A job that kills its processes when its last handle closes.
UniqueKernelHandle CreateKillOnCloseJob() {
  UniqueKernelHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation,
                               &limits, sizeof(limits))) {
    return nullptr;
  }
  return job;
}

int Launch(const std::wstring& program,
           const std::vector<std::wstring>& arguments) {
  UniqueKernelHandle job = CreateKillOnCloseJob();
  if (!job) {
    PrintError(L"cannot create a job object: " +
               SystemErrorText(GetLastError()));
    return kFailureExitCode;
  }

  const UniqueKernelHandle input = InheritableStandardHandle(STD_INPUT_HANDLE);
  const UniqueKernelHandle output =
      InheritableStandardHandle(STD_OUTPUT_HANDLE);
  const UniqueKernelHandle error = InheritableStandardHandle(STD_ERROR_HANDLE);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.get();
  startup.hStdOutput = output.get();
  startup.hStdError = error.get();

  // Started suspended, so that it cannot start anything outside the job.
  std::wstring command_line = stand_in::BuildCommandLine(program, arguments);
  PROCESS_INFORMATION started = {};
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                      CREATE_SUSPENDED, nullptr, nullptr, &startup, &started)) {
    PrintError(L"cannot start " + program + L": " +
               SystemErrorText(GetLastError()));
    return kFailureExitCode;
  }
  const UniqueKernelHandle process(started.hProcess);
  const UniqueKernelHandle thread(started.hThread);
  if (!AssignProcessToJobObject(job.get(), process.get())) {
    const DWORD code = GetLastError();
    TerminateProcess(process.get(), kFailureExitCode);
    PrintError(L"cannot put " + program + L" in a job object: " +
               SystemErrorText(code));
    return kFailureExitCode;
  }
  ResumeThread(thread.get());

  DWORD exit_code = kFailureExitCode;
  if (WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process.get(), &exit_code)) {
    PrintError(L"cannot wait for " + program + L": " +
               SystemErrorText(GetLastError()));
    return kFailureExitCode;
  }
  return static_cast<int>(exit_code);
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
      PrintError(L"argument " + std::to_wstring(i) + L": " + ToWide(error));
      return kFailureExitCode;
    }
    unescaped.push_back(std::move(*argument));
  }
  const std::wstring program = std::move(unescaped.front());
  unescaped.erase(unescaped.begin());
  if (!stand_in::IsQuotableProgram(program)) {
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
    PrintError(L"internal error: " + ToWide(e.what()));
    return kFailureExitCode;
  }
}
