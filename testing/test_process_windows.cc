/*
 * Runs a child program with CreateProcessW, handing it inheritable file handles as its output
 * streams. The constructor keeps the process handle in process_, which stays empty if the start
 * fails. Wait() and the destructor both work by waiting on that handle, which stays signalled
 * after the program ends, so Wait() can be repeated.
 */
#include "testing/test_process.h"

namespace test {

TestProcess::TestProcess(const std::filesystem::path& executable,
                         const ProcessArguments& arguments,
                         const std::filesystem::path& working_directory,
                         const std::filesystem::path& stdout_path,
                         const std::filesystem::path& stderr_path,
                         const std::optional<ProcessEnvironment>& environment)
    : stdout_path_(stdout_path), stderr_path_(stderr_path) {
  SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
  const auto open = [&](const std::filesystem::path& path) {
    return base::UniqueFileHandle(CreateFileW(
        path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
        &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  };
  const base::UniqueFileHandle out = open(stdout_path);
  // With equal paths this stays empty and the error stream gets the output handle below, so both
  // share one file position.
  const base::UniqueFileHandle err =
      stderr_path == stdout_path ? base::UniqueFileHandle() : open(stderr_path);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out.get();
  startup.hStdError = err ? err.get() : out.get();
  // The quotes keep a path with spaces as one argument; `arguments` is appended as it stands, so
  // it must already be quoted where needed.
  std::wstring command_line = L"\"" + executable.wstring() + L"\"";
  if (!arguments.empty()) command_line += L" " + arguments;
  PROCESS_INFORMATION information = {};
  // CreateProcessW may write to the command line, hence the mutable buffer. A null environment or
  // directory means the parent's own.
  if (CreateProcessW(
          executable.c_str(), command_line.data(), nullptr, nullptr, TRUE,
          CREATE_UNICODE_ENVIRONMENT,
          environment ? const_cast<wchar_t*>(environment->data()) : nullptr,
          working_directory.empty() ? nullptr : working_directory.c_str(),
          &startup, &information)) {
    process_.reset(information.hProcess);
    id_ = information.dwProcessId;
    CloseHandle(information.hThread);
  }
}

TestProcess::~TestProcess() {
  if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
    TerminateProcess(process_.get(), 99);
    // TerminateProcess returns before the process is gone, so this waits up to 10 seconds for its
    // end.
    WaitForSingleObject(process_.get(), 10000);
  }
}

bool TestProcess::started() const { return static_cast<bool>(process_); }

std::optional<ExitCode> TestProcess::Wait(std::chrono::milliseconds limit) {
  if (WaitForSingleObject(process_.get(), static_cast<DWORD>(limit.count())) !=
      WAIT_OBJECT_0) {
    return std::nullopt;
  }
  // Read only after the process has ended; a running one would report STILL_ACTIVE.
  DWORD code = 0;
  GetExitCodeProcess(process_.get(), &code);
  return code;
}

}  // namespace test
