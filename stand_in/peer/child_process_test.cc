#include "stand_in/peer/child_process.h"

#include <poll.h>

#include <chrono>
#include <string>

#include "gtest/gtest.h"

namespace stand_in {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kShortWait{50};
constexpr milliseconds kLongWait{10000};

Deadline In(milliseconds wait) {
  return std::chrono::steady_clock::now() + wait;
}

TEST(ChildProcessTest, ReportsTheExitCode) {
  std::string error;
  auto child = ChildProcess::Start({"sh", "-c", "exit 3"}, &error);
  ASSERT_NE(child, nullptr) << error;
  ASSERT_TRUE(child->Wait(In(kLongWait)));
  EXPECT_TRUE(child->ended());
  EXPECT_EQ(child->exit_code(), 3);
  EXPECT_EQ(child->DescribeEnd(), "exit code 3");
}

TEST(ChildProcessTest, WaitEndsAtTheDeadlineAndKillEndsTheChild) {
  std::string error;
  auto child = ChildProcess::Start({"sleep", "30"}, &error);
  ASSERT_NE(child, nullptr) << error;
  EXPECT_FALSE(child->Wait(In(kShortWait)));
  EXPECT_FALSE(child->ended());
  child->Kill();
  EXPECT_TRUE(child->ended());
  EXPECT_EQ(child->exit_code(), -1);
  EXPECT_EQ(child->DescribeEnd(), "ended by signal 9");
}

TEST(ChildProcessTest, ExitDescriptorBecomesReadableWhenTheChildEnds) {
  std::string error;
  auto child = ChildProcess::Start({"sh", "-c", "exit 0"}, &error);
  ASSERT_NE(child, nullptr) << error;
  if (child->exit_fd() < 0) GTEST_SKIP() << "no process descriptors here";
  pollfd entry = {child->exit_fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&entry, 1, static_cast<int>(kLongWait.count())), 1);
  EXPECT_TRUE(child->Wait(In(milliseconds(0))));
  EXPECT_EQ(child->exit_code(), 0);
}

TEST(ChildProcessTest, AProgramThatCannotStartGivesNoChild) {
  std::string error;
  auto child =
      ChildProcess::Start({"/nonexistent/velmo-peer-no-such-program"}, &error);
  EXPECT_EQ(child, nullptr);
  EXPECT_NE(error.find("cannot start"), std::string::npos) << error;
  EXPECT_EQ(ChildProcess::Start({}, &error), nullptr);
}

TEST(RunToEndTest, SucceedsOnlyForExitCodeZeroWithinTheDeadline) {
  std::string error;
  EXPECT_TRUE(RunToEnd({"true"}, In(kLongWait), &error)) << error;
  EXPECT_FALSE(RunToEnd({"false"}, In(kLongWait), &error));
  EXPECT_NE(error.find("exit code 1"), std::string::npos) << error;
  EXPECT_FALSE(RunToEnd({"sleep", "30"}, In(kShortWait), &error));
  EXPECT_NE(error.find("killed"), std::string::npos) << error;
}

TEST(FindInPathTest, FindsExecutablesOnly) {
  EXPECT_NE(FindInPath("sh"), "");
  EXPECT_EQ(FindInPath("velmo-peer-no-such-program"), "");
}

}  // namespace
}  // namespace stand_in
