// Test helper: waits for a condition that another thread or process makes
// true, with a time limit, instead of sleeping to "let it happen".
//
//   ASSERT_TRUE(test::WaitUntil([&] { return journal.size() == 2; }));

#ifndef TESTING_WAIT_UNTIL_H_
#define TESTING_WAIT_UNTIL_H_

#include <algorithm>
#include <chrono>
#include <thread>

namespace test {

// Long enough for a loaded machine; a wait ends as soon as its condition
// holds.
inline constexpr std::chrono::milliseconds kWaitLimit(30000);

// Polls `condition` until it holds or `limit` passes; returns whether it
// held. The polls start a millisecond apart and spread out to 50 ms, so that
// a quick change is seen at once and a slow one costs little.
template <typename Condition>
bool WaitUntil(Condition&& condition,
               std::chrono::milliseconds limit = kWaitLimit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::chrono::milliseconds pause(1);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace test

#endif  // TESTING_WAIT_UNTIL_H_
