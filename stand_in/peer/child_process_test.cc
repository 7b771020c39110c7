/*
 * Runs real child processes through Start, Wait, Kill and RunToEnd and checks what they report.
 * Child puts VELMO_TEST_CHILD in front of the arguments, which ask it to exit with a code or to
 * sleep, and In turns a length of time into a deadline. kLongWait is only an upper bound, since
 * Wait returns once the child has ended, so passing tests need not spend it.
 */
#include "stand_in/peer/child_process.h"

#include <chrono>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace stand_in {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kShortWait{50};
constexpr milliseconds kLongWait{10000};

Deadline In(milliseconds wait) {
  return std::chrono::steady_clock::now() + wait;
}

// The test child program with `arguments`.
std::vector<std::string> Child(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), VELMO_TEST_CHILD);
  return arguments;
}

TEST(ChildProcessTest, ReportsTheExitCode) {
  std::string error;
  auto child = ChildProcess::Start(Child({"exit", "3"}), &error);
  ASSERT_NE(child, nullptr) << error;
  EXPECT_GT(child->pid(), 0);
  ASSERT_TRUE(child->Wait(In(kLongWait)));
  EXPECT_TRUE(child->ended());
  EXPECT_EQ(child->exit_code(), 3);
  EXPECT_EQ(child->DescribeEnd(), "exit code 3");
}

TEST(ChildProcessTest, WaitEndsAtTheDeadlineAndKillEndsTheChild) {
  std::string error;
  auto child = ChildProcess::Start(Child({"sleep", "30"}), &error);
  ASSERT_NE(child, nullptr) << error;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(child->Wait(In(kShortWait)));
  // Holds because MillisecondsLeft rounds up: with 0.2 ms left it gives 1, not the 0 on which Wait
  // would give up early.
  EXPECT_GE(std::chrono::steady_clock::now() - start, kShortWait);
  EXPECT_FALSE(child->ended());
  child->Kill();
  EXPECT_TRUE(child->ended());
  EXPECT_EQ(child->exit_code(), -1);
#ifdef _WIN32
  EXPECT_EQ(child->DescribeEnd(), "killed");
#else
  EXPECT_EQ(child->DescribeEnd(), "ended by signal 9");
#endif
}

TEST(ChildProcessTest, AProgramThatCannotStartGivesNoChild) {
  std::string error;
  // Needs Start itself to report a missing program, not a child that begins and then exits with an
  // error code.
  auto child =
      ChildProcess::Start({"/nonexistent/velmo-peer-no-such-program"}, &error);
  EXPECT_EQ(child, nullptr);
  EXPECT_NE(error.find("cannot start"), std::string::npos) << error;
  // Empty arguments are refused before argv[0] is read.
  EXPECT_EQ(ChildProcess::Start({}, &error), nullptr);
}

TEST(RunToEndTest, SucceedsOnlyForExitCodeZeroWithinTheDeadline) {
  std::string error;
  EXPECT_TRUE(RunToEnd(Child({"exit", "0"}), In(kLongWait), &error)) << error;
  EXPECT_FALSE(RunToEnd(Child({"exit", "1"}), In(kLongWait), &error));
  EXPECT_NE(error.find("exit code 1"), std::string::npos) << error;
  EXPECT_FALSE(RunToEnd(Child({"sleep", "30"}), In(kShortWait), &error));
  EXPECT_NE(error.find("killed"), std::string::npos) << error;
}

TEST(FindInPathTest, FindsProgramsOnly) {
#ifdef _WIN32
  EXPECT_NE(FindInPath("cmd"), "");
#else
  EXPECT_NE(FindInPath("sh"), "");
#endif
  EXPECT_EQ(FindInPath("velmo-peer-no-such-program"), "");
}

}  // namespace
}  // namespace stand_in
