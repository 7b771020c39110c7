// Test helper: a program started by a test (with base/process.h) whose
// standard output and error streams go to files that the test reads
// afterwards, or meanwhile. The program is killed at destruction if it still
// runs. Both trees.
//
//   base::ProcessOptions options;
//   options.program = exe;
//   options.arguments = {"--flag", "two words"};
//   test::TestProcess child(options, folder / "out.txt", folder / "err.txt");
//   ASSERT_TRUE(child.started()) << child.start_error();
//   EXPECT_EQ(child.Wait(std::chrono::seconds(60)), 0);
//   EXPECT_EQ(child.Stderr(), "");

#ifndef TESTING_TEST_PROCESS_H_
#define TESTING_TEST_PROCESS_H_

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/process.h"
#include "testing/file_contents.h"

namespace test {

class TestProcess {
 public:
  // Starts `options` with its standard output in `stdout_path` and its
  // standard error in `stderr_path`; equal paths share one file.
  TestProcess(base::ProcessOptions options,
              const std::filesystem::path& stdout_path,
              const std::filesystem::path& stderr_path)
      : stdout_path_(stdout_path), stderr_path_(stderr_path) {
    options.output = base::ChildStream::File(stdout_path);
    options.error = stderr_path == stdout_path
                        ? base::ChildStream::ChildOutput()
                        : base::ChildStream::File(stderr_path);
    process_ = base::Process::Start(options, &start_error_);
  }

  bool started() const { return process_ != nullptr; }
  // Why the program did not start.
  const std::string& start_error() const { return start_error_; }
  // REQUIRES: started().
  base::Process& process() { return *process_; }

  // The exit code, or none when the program has not started or not ended
  // within `limit`.
  std::optional<int64_t> Wait(std::chrono::milliseconds limit) {
    return process_ ? process_->Wait(limit) : std::nullopt;
  }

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
  std::string start_error_;
  std::unique_ptr<base::Process> process_;
};

}  // namespace test

#endif  // TESTING_TEST_PROCESS_H_
