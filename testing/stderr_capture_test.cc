// The capture helper must not pass silently when it captures nothing.

#include "testing/stderr_capture.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "gtest/gtest-spi.h"
#include "gtest/gtest.h"

namespace test {
namespace {

TEST(StderrCaptureTest, CapturesWhatIsPrinted) {
  StderrCapture capture;
  std::fputs("a line\n", stderr);
  EXPECT_EQ(capture.Finish(), "a line\n");
  EXPECT_EQ(capture.Finish(), "a line\n");
}

TEST(StderrCaptureTest, FailsTheTestWhenItCannotOpenItsFile) {
  const char* saved = std::getenv("TMPDIR");
  const std::string previous = saved != nullptr ? saved : "";
  // A folder in which no file can be created, not even by root.
  ASSERT_EQ(setenv("TMPDIR", "/proc", 1), 0);
  EXPECT_NONFATAL_FAILURE(
      {
        StderrCapture capture;
        capture.Finish();
      },
      "cannot capture the standard error stream");
  if (saved != nullptr) {
    setenv("TMPDIR", previous.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

}  // namespace
}  // namespace test
