/*
 * Throws standard and other exceptions through the boundary helpers and compares the exact text
 * that reaches the standard error stream. The helpers find the exception by rethrowing the one
 * being handled, so the direct calls to them stand inside catch blocks, while GuardedCall and
 * GuardedRun supply that block themselves.
 */
#include "base/boundary.h"

#include <stdexcept>
#include <string>

#include "gtest/gtest.h"
#include "testing/stderr_capture.h"

namespace base {
namespace {

// Has no what() text, so the printed line must end right after "failed".
struct NotAStandardException {};

TEST(BoundaryTest, PrintsOneLineNamingTheBoundaryAndTheException) {
  struct Case {
    const char* name;
    void (*thrower)();
    std::string line;
  };
  const Case cases[] = {
      {"std::exception", [] { throw std::runtime_error("boom"); },
       "engine: OnFrame failed: boom\n"},
      {"anything else", [] { throw NotAStandardException(); },
       "engine: OnFrame failed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::StderrCapture capture;
    try {
      c.thrower();
    } catch (...) {
      PrintCaughtException("engine: %s", "OnFrame");
    }
    EXPECT_EQ(capture.Finish(), c.line);
  }
}

TEST(BoundaryTest, CaughtExceptionTextIsWhatOrNull) {
  try {
    throw std::logic_error("broken");
  } catch (...) {
    EXPECT_STREQ(CaughtExceptionText(), "broken");
  }
  try {
    throw 7;
  } catch (...) {
    EXPECT_EQ(CaughtExceptionText(), nullptr);
  }
}

TEST(BoundaryTest, GuardedCallReturnsTheResultOrTheNeutralOne) {
  test::StderrCapture capture;
  EXPECT_EQ(GuardedCall(
                -1, [] { return 5; }, "Task"),
            5);
  EXPECT_EQ(capture.Finish(), "");

  test::StderrCapture failing;
  EXPECT_EQ(
      GuardedCall(
          -1, []() -> int { throw std::runtime_error("no"); }, "Task %d", 2),
      -1);
  EXPECT_EQ(failing.Finish(), "Task 2 failed: no\n");
}

TEST(BoundaryTest, GuardedRunStopsTheException) {
  int runs = 0;
  test::StderrCapture capture;
  GuardedRun([&runs] { ++runs; }, "Callback");
  GuardedRun(
      [&runs] {
        ++runs;
        throw NotAStandardException();
      },
      "Callback");
  // Both bodies ran, and only the one that threw left a line.
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(capture.Finish(), "Callback failed\n");
}

}  // namespace
}  // namespace base
