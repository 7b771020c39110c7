// Test helper: captures what the code under test prints on the standard error
// stream by pointing file descriptor 2 at a temporary file for the lifetime of
// the capture. Works in the native and the Windows (msvcrt) trees.
//
//   StderrCapture capture;
//   ... code that prints ...
//   EXPECT_EQ(capture.Finish(), "expected line\n");
//
// One capture at a time per process; not for use while other threads print.
// A capture that cannot redirect the stream (no temporary file) fails the
// running test instead of capturing nothing.

#ifndef TESTING_STDERR_CAPTURE_H_
#define TESTING_STDERR_CAPTURE_H_

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

#include <filesystem>
#include <system_error>

#include "gtest/gtest.h"
#include "testing/file_contents.h"

namespace test {

class StderrCapture {
 public:
  StderrCapture() {
    static int next_id = 0;
    std::error_code error;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path(error);
    if (error) {
      ADD_FAILURE() << "cannot capture the standard error stream: no "
                       "temporary folder ("
                    << error.message() << ")";
      return;
    }
    path_ = folder / ("velmo_stderr_" + std::to_string(ProcessId()) + "_" +
                      std::to_string(next_id++) + ".txt");
    std::fflush(stderr);
    file_ = std::fopen(path_.string().c_str(), "wb");
    if (!file_) {
      ADD_FAILURE() << "cannot capture the standard error stream: cannot "
                       "open "
                    << path_.string();
      return;
    }
    saved_ = Dup(2);
    if (saved_ < 0 || Dup2(FileNo(file_), 2) < 0) {
      ADD_FAILURE() << "cannot capture the standard error stream: cannot "
                       "redirect it";
      if (saved_ >= 0) Close(saved_);
      std::fclose(file_);
      file_ = nullptr;
    }
  }

  ~StderrCapture() { Finish(); }

  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Restores the standard error stream and returns what was printed since the
  // capture began. Later calls return the same text.
  std::string Finish() {
    if (!file_) return text_;
    std::fflush(stderr);
    Dup2(saved_, 2);
    Close(saved_);
    std::fclose(file_);
    file_ = nullptr;
    text_ = ReadWholeFile(path_).value_or(std::string());
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
    return text_;
  }

 private:
#ifdef _WIN32
  static int Dup(int fd) { return _dup(fd); }
  static int Dup2(int from, int to) { return _dup2(from, to); }
  static int Close(int fd) { return _close(fd); }
  static int FileNo(FILE* file) { return _fileno(file); }
  static int ProcessId() { return _getpid(); }
#else
  static int Dup(int fd) { return dup(fd); }
  static int Dup2(int from, int to) { return dup2(from, to); }
  static int Close(int fd) { return close(fd); }
  static int FileNo(FILE* file) { return fileno(file); }
  static int ProcessId() { return static_cast<int>(getpid()); }
#endif

  std::filesystem::path path_;
  FILE* file_ = nullptr;
  int saved_ = -1;
  std::string text_;
};

}  // namespace test

#endif  // TESTING_STDERR_CAPTURE_H_
