#include "app_runtime/sync/mutex.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "testing/wait_until.h"

namespace firebase {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kLimit(10000);
// How long a thread that should stay blocked is watched.
constexpr milliseconds kStaysBlocked(200);

// A flag another thread raises, with a bounded wait.
class Flag {
 public:
  void Raise() {
    std::lock_guard<std::mutex> lock(mutex_);
    raised_ = true;
    changed_.notify_all();
  }
  bool WaitFor(milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return raised_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool raised_ = false;
};

TEST(MutexTest, RecursiveMutexIsHeldUntilReleasedAsOftenAsAcquired) {
  Mutex mutex(kMutexModeRecursive);
  EXPECT_EQ(mutex.mode(), kMutexModeRecursive);
  mutex.Acquire();
  mutex.Acquire();

  Flag other_acquired;
  std::thread other([&] {
    mutex.Acquire();
    other_acquired.Raise();
    mutex.Release();
  });
  mutex.Release();
  EXPECT_FALSE(other_acquired.WaitFor(kStaysBlocked));
  mutex.Release();
  EXPECT_TRUE(other_acquired.WaitFor(kLimit));
  other.join();
}

TEST(MutexTest, NonRecursiveMutexBlocksItsOwnHolderUntilReleased) {
  Mutex mutex(kMutexModeNonRecursive);
  EXPECT_EQ(mutex.mode(), kMutexModeNonRecursive);
  Flag first_acquired;
  Flag second_acquired;
  std::thread holder([&] {
    mutex.Acquire();
    first_acquired.Raise();
    mutex.Acquire();  // Blocks: the holder may not re-enter.
    second_acquired.Raise();
    mutex.Release();
  });
  ASSERT_TRUE(first_acquired.WaitFor(kLimit));
  EXPECT_FALSE(second_acquired.WaitFor(kStaysBlocked));
  // Any thread may release a non-recursive mutex.
  mutex.Release();
  EXPECT_TRUE(second_acquired.WaitFor(kLimit));
  holder.join();
  // Left released: it can be taken again.
  mutex.Acquire();
  mutex.Release();
}

// Threads released together take the lock many times and stay inside for a
// while each time; no two may ever be inside at once.
TEST(MutexTest, MutexLockExcludesOtherThreads) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 300;
  // Yields inside the guarded section, so that another thread would get in
  // if the lock let it.
  constexpr int kYieldsInside = 3;
  for (const MutexMode mode : {kMutexModeRecursive, kMutexModeNonRecursive}) {
    SCOPED_TRACE(mode);
    Mutex mutex(mode);
    std::atomic<int> inside{0};
    std::atomic<int> most_inside{0};
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        ++ready;
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < kRounds; ++i) {
          MutexLock lock(mutex);
          const int now_inside = ++inside;
          int most = most_inside.load();
          while (now_inside > most &&
                 !most_inside.compare_exchange_weak(most, now_inside)) {
          }
          for (int y = 0; y < kYieldsInside; ++y) std::this_thread::yield();
          --inside;
        }
      });
    }
    EXPECT_TRUE(
        test::WaitUntil([&] { return ready.load() == kThreads; }, kLimit));
    go = true;
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(most_inside.load(), 1);
  }
}

}  // namespace
}  // namespace firebase
