// ChildProcess on Windows: CreateProcessW with a command line that splits
// back into exactly `argv`, and the process handle to wait on.

#include <windows.h>

#include <cstdlib>
#include <sstream>

#include "base/utf16.h"
#include "base/win32_handles.h"
#include "stand_in/launcher/launch_arguments.h"
#include "stand_in/peer/child_process.h"

namespace stand_in {

// The killed flag tells an end by Kill from an exit of the child's own: exit_code and DescribeEnd
// look at it before the stored code.
struct ChildProcess::Native {
  base::UniqueKernelHandle process;
  DWORD pid = 0;
  DWORD exit_code = 0;  // once ended
  bool killed = false;
};

namespace {

// The exit code Kill gives the child.
constexpr UINT kKilledExitCode = 0xC000013A;

// Reads the calling thread's last error, so call it right after the failure, before another system
// call can replace it.
std::string Win32Error(const std::string& what) {
  return what + " (Windows error " + std::to_string(GetLastError()) + ")";
}

// An inheritable handle of the null device.
base::UniqueKernelHandle InheritableNull() {
  // The TRUE makes the handle inheritable; without it the child could not use what Start puts in
  // hStdInput.
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE handle = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ, &inherit,
                              OPEN_EXISTING, 0, nullptr);
  return base::UniqueKernelHandle(handle == INVALID_HANDLE_VALUE ? nullptr
                                                                 : handle);
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::Start(
    const std::vector<std::string>& argv, std::string* error) {
  if (argv.empty()) {
    *error = "no program to start";
    return nullptr;
  }
  const std::wstring program = base::Utf8ToWide(argv[0]);
  if (!IsQuotableProgram(program)) {
    *error = "cannot start " + argv[0] + ": not a program name";
    return nullptr;
  }
  std::vector<std::wstring> arguments;
  for (size_t i = 1; i < argv.size(); ++i)
    arguments.push_back(base::Utf8ToWide(argv[i]));
  std::wstring command_line = BuildCommandLine(program, arguments);

  // Standard input from the null device, both output streams to this
  // process's standard error stream.
  const base::UniqueKernelHandle input = InheritableNull();
  const base::UniqueKernelHandle output =
      base::InheritableStandardHandle(STD_ERROR_HANDLE);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.get();
  startup.hStdOutput = output.get();
  startup.hStdError = output.get();
  PROCESS_INFORMATION started = {};
  // With no application name given, the system takes the program from the start of the command
  // line and searches PATH for a bare name. It may write into the command line, hence the mutable
  // data(). Inheritance must be on for the standard handles to reach the child.
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr,
                      /*bInheritHandles=*/TRUE, 0, nullptr, nullptr, &startup,
                      &started)) {
    *error = Win32Error("cannot start " + argv[0]);
    return nullptr;
  }
  // The thread handle is not needed. The process handle passes to Native and stays open, which
  // also keeps the pid from being reused.
  CloseHandle(started.hThread);
  auto native = std::make_unique<Native>();
  native->process.reset(started.hProcess);
  native->pid = started.dwProcessId;
  return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(native)));
}

ChildProcess::ChildProcess(std::unique_ptr<Native> native)
    : native_(std::move(native)) {}

ChildProcess::~ChildProcess() { Kill(); }

int64_t ChildProcess::pid() const { return native_->pid; }

intptr_t ChildProcess::exit_signal() const {
  return reinterpret_cast<intptr_t>(native_->process.get());
}

bool ChildProcess::Reap(bool block) {
  if (ended_) return true;
  if (WaitForSingleObject(native_->process.get(), block ? INFINITE : 0) !=
      WAIT_OBJECT_0) {
    return false;
  }
  if (!GetExitCodeProcess(native_->process.get(), &native_->exit_code)) {
    // An unreadable code becomes 255, so that RunToEnd does not take it for success.
    native_->exit_code = 255;
  }
  ended_ = true;
  return true;
}

bool ChildProcess::Wait(Deadline deadline) {
  for (;;) {
    if (Reap(false)) return true;
    const int timeout = MillisecondsLeft(deadline);
    if (timeout == 0) return false;
    // The result is not used, since Reap decides on the next turn. The time is at most INT_MAX, so
    // it cannot be mistaken for INFINITE.
    WaitForSingleObject(native_->process.get(), static_cast<DWORD>(timeout));
  }
}

void ChildProcess::Kill() {
  if (ended_ || Reap(false)) return;
  // TerminateProcess fails when the child ended just before; killed then stays false and the real
  // exit code is reported. It can return before the process is gone, hence the blocking Reap.
  native_->killed =
      TerminateProcess(native_->process.get(), kKilledExitCode) != FALSE;
  Reap(true);
}

int ChildProcess::exit_code() const {
  // Codes above INT_MAX turn negative here: 0xC0000005 gives -1073741819, while DescribeEnd prints
  // it as 3221225477.
  return native_->killed ? -1 : static_cast<int>(native_->exit_code);
}

std::string ChildProcess::DescribeEnd() const {
  if (native_->killed) return "killed";
  return "exit code " + std::to_string(native_->exit_code);
}

std::string FindInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  std::istringstream entries{std::string(path)};
  std::string directory;
  while (std::getline(entries, directory, ';')) {
    if (directory.empty()) continue;
    // For "cmd", a directory is tried with cmd and then cmd.exe before the next directory; a name
    // that already has its suffix matches at the first try.
    for (const char* suffix : {"", ".exe"}) {
      const std::wstring candidate =
          base::Utf8ToWide(directory + "\\" + name + suffix);
      const DWORD attributes = GetFileAttributesW(candidate.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES &&
          (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return directory + "\\" + name + suffix;
      }
    }
  }
  return {};
}

}  // namespace stand_in
