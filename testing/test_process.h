// Test helper: a program started by a test, with its standard output and
// error streams in files that the test reads afterwards (or meanwhile), and
// ended at destruction if it still runs. Both trees: on Windows the arguments
// are the command line after the program's path, quoted already; on POSIX
// they are the argument list after the program.
//
//   test::TestProcess child(exe, L"--flag \"two words\"", folder,
//                           folder / L"out.txt", folder / L"err.txt");
//   ASSERT_TRUE(child.started());
//   EXPECT_EQ(child.Wait(std::chrono::seconds(60)), 0u);
//   EXPECT_EQ(child.Stderr(), "");

#ifndef TESTING_TEST_PROCESS_H_
#define TESTING_TEST_PROCESS_H_

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/types.h>
#endif

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include "base/win32_handles.h"
#endif
#include "testing/file_contents.h"

namespace test {

#ifdef _WIN32
using ProcessArguments = std::wstring;
// A CreateProcessW environment block of wide strings.
using ProcessEnvironment = std::wstring;
using ExitCode = DWORD;
using ProcessId = DWORD;
#else
using ProcessArguments = std::vector<std::string>;
// "NAME=value" entries.
using ProcessEnvironment = std::vector<std::string>;
// The exit status, or -1 for a program ended by a signal.
using ExitCode = int;
using ProcessId = pid_t;
#endif

class TestProcess {
 public:
  // Starts `executable` with `arguments`. An empty `working_directory` keeps
  // this process's; equal output and error paths share one file. The program
  // gets `environment` when given, else this process's environment.
  TestProcess(
      const std::filesystem::path& executable,
      const ProcessArguments& arguments,
      const std::filesystem::path& working_directory,
      const std::filesystem::path& stdout_path,
      const std::filesystem::path& stderr_path,
      const std::optional<ProcessEnvironment>& environment = std::nullopt);
  ~TestProcess();
  TestProcess(const TestProcess&) = delete;
  TestProcess& operator=(const TestProcess&) = delete;

  bool started() const;
  ProcessId id() const { return id_; }
#ifdef _WIN32
  HANDLE handle() const { return process_.get(); }
#endif

  // The exit code, or none when the program has not ended within `limit`.
  std::optional<ExitCode> Wait(std::chrono::milliseconds limit);

  // What the program has written so far; empty when nothing can be read.
  std::string Stdout() const {
    return ReadWholeFile(stdout_path_).value_or(std::string());
  }
  std::string Stderr() const {
    return ReadWholeFile(stderr_path_).value_or(std::string());
  }

 private:
  const std::filesystem::path stdout_path_;
  const std::filesystem::path stderr_path_;
  ProcessId id_ = 0;
#ifdef _WIN32
  base::UniqueKernelHandle process_;
#else
  // Set once the program has ended and been reaped.
  std::optional<ExitCode> exit_code_;
#endif
};

}  // namespace test

#endif  // TESTING_TEST_PROCESS_H_
