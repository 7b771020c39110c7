/*
 * Checks both ends of WaitUntil: a condition that another thread makes true, and one that stays
 * false until the limit.
 */
#include "testing/wait_until.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "gtest/gtest.h"

namespace test {
namespace {

TEST(WaitUntilTest, SeesAConditionThatAnotherThreadMakesTrue) {
  std::atomic<bool> done{false};
  std::thread setter([&done] { done = true; });
  EXPECT_TRUE(WaitUntil([&done] { return done.load(); }));
  // A thread still joinable at its destruction would end the program.
  setter.join();
}

TEST(WaitUntilTest, GivesUpAtTheLimit) {
  int polls = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(WaitUntil(
      [&polls] {
        ++polls;
        return false;
      },
      std::chrono::milliseconds(100)));
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(100));
  // Pauses of 1, 2, 4 ms and so on leave room for several polls within 100 ms.
  EXPECT_GT(polls, 1);
}

}  // namespace
}  // namespace test
