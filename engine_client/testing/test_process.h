// Test helper (Windows): a program started by a test, with its standard
// output and error streams in files the test reads afterwards, and ended at
// destruction if it still runs.
//
//   TestProcess child(exe, L"--flag \"two words\"", folder,
//                     folder / L"out.txt", folder / L"err.txt");
//   ASSERT_TRUE(child.started());
//   EXPECT_EQ(child.Wait(std::chrono::seconds(60)), 0u);
//   EXPECT_EQ(child.Stderr(), "");

#ifndef ENGINE_CLIENT_TESTING_TEST_PROCESS_H_
#define ENGINE_CLIENT_TESTING_TEST_PROCESS_H_

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "base/win32_handles.h"

namespace flutter::testing {

// The whole content of a file; empty when it cannot be read.
inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

class TestProcess {
 public:
  // Starts `executable` with the command line `"executable" arguments`
  // (`arguments` quoted already). An empty `working_directory` keeps this
  // process's; equal output and error paths share one file. The program gets
  // `environment` (a CreateProcessW block of wide strings) when given, else
  // this process's environment.
  TestProcess(const std::filesystem::path& executable,
              const std::wstring& arguments,
              const std::filesystem::path& working_directory,
              const std::filesystem::path& stdout_path,
              const std::filesystem::path& stderr_path,
              const std::optional<std::wstring>& environment = std::nullopt)
      : stdout_path_(stdout_path), stderr_path_(stderr_path) {
    SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
    const auto open = [&](const std::filesystem::path& path) {
      return base::UniqueFileHandle(CreateFileW(
          path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
          &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    };
    const base::UniqueFileHandle out = open(stdout_path);
    const base::UniqueFileHandle err = stderr_path == stdout_path
                                           ? base::UniqueFileHandle()
                                           : open(stderr_path);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out.get();
    startup.hStdError = err ? err.get() : out.get();
    std::wstring command_line = L"\"" + executable.wstring() + L"\"";
    if (!arguments.empty()) command_line += L" " + arguments;
    PROCESS_INFORMATION information = {};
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
  ~TestProcess() {
    if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_.get(), 99);
      WaitForSingleObject(process_.get(), 10000);
    }
  }
  TestProcess(const TestProcess&) = delete;
  TestProcess& operator=(const TestProcess&) = delete;

  bool started() const { return static_cast<bool>(process_); }
  DWORD id() const { return id_; }
  HANDLE handle() const { return process_.get(); }

  // The exit code, or none when the program has not ended within `limit`.
  std::optional<DWORD> Wait(std::chrono::milliseconds limit) {
    if (WaitForSingleObject(process_.get(),
                            static_cast<DWORD>(limit.count())) !=
        WAIT_OBJECT_0) {
      return std::nullopt;
    }
    DWORD code = 0;
    GetExitCodeProcess(process_.get(), &code);
    return code;
  }

  std::string Stdout() const { return ReadWholeFile(stdout_path_); }
  std::string Stderr() const { return ReadWholeFile(stderr_path_); }

 private:
  const std::filesystem::path stdout_path_;
  const std::filesystem::path stderr_path_;
  base::UniqueKernelHandle process_;
  DWORD id_ = 0;
};

}  // namespace flutter::testing

#endif  // ENGINE_CLIENT_TESTING_TEST_PROCESS_H_
