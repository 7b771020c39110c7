#include "app_runtime/sync/semaphore.h"

#include <windows.h>

#include <atomic>
#include <thread>

#include "gtest/gtest.h"

namespace firebase {
namespace {

TEST(SemaphoreTest, TwoPostsLetExactlyTwoWaitsThrough) {
  Semaphore semaphore(0);
  EXPECT_FALSE(semaphore.TryWait());
  semaphore.Post();
  semaphore.Post();
  semaphore.Wait();
  EXPECT_TRUE(semaphore.TimedWait(0));
  EXPECT_FALSE(semaphore.TryWait());
}

TEST(SemaphoreTest, InitialCountIsAvailable) {
  Semaphore semaphore(3);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(semaphore.TryWait()) << i;
  EXPECT_FALSE(semaphore.TryWait());
}

TEST(SemaphoreTest, TimedWaitGivesUpAfterItsTime) {
  Semaphore semaphore(0);
  const ULONGLONG start = ::GetTickCount64();
  EXPECT_FALSE(semaphore.TimedWait(100));
  const ULONGLONG waited = ::GetTickCount64() - start;
  // The tick clock may advance in steps of up to about 16 ms.
  EXPECT_GE(waited, 100u - 16u);
  EXPECT_LT(waited, 5000u);
}

TEST(SemaphoreTest, TimedWaitReturnsWhenAnotherThreadPosts) {
  Semaphore request(0);
  Semaphore reply(0);
  std::thread other([&] {
    request.Wait();
    reply.Post();
  });
  request.Post();
  // Far longer than the post takes; returns as soon as the unit arrives.
  EXPECT_TRUE(reply.TimedWait(10000));
  other.join();
}

// A wait of 2^32 ms does not fit one platform wait; it still waits, and a
// unit posted by another thread meanwhile ends it.
TEST(SemaphoreTest, WaitsLongerThanOnePlatformWaitAreAccepted) {
  Semaphore semaphore(0);
  std::atomic<bool> waiting{false};
  std::thread poster([&] {
    while (!waiting.load()) std::this_thread::yield();
    semaphore.Post();
  });
  waiting = true;
  EXPECT_TRUE(semaphore.TimedWait(0x1'0000'0000ull));
  poster.join();
  EXPECT_FALSE(semaphore.TryWait());
}

}  // namespace
}  // namespace firebase
