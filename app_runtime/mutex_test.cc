/*
 * Checks which thread can enter a Mutex, and when, in its recursive and non-recursive modes. A
 * second thread raises a Flag right after it acquires, and the main thread watches that flag: for
 * a short time where the thread should be blocked, for a long time where it should get through.
 * The last test has four threads update one counter under MutexLock.
 */
#include "app_runtime/mutex.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "gtest/gtest.h"

namespace firebase {
namespace {

using std::chrono::milliseconds;

// Bounds waits that should succeed; they return as soon as the flag is raised, so the full time
// passes only on failure.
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
    // The predicate is checked before sleeping and after each wake-up, so a Raise that came first
    // is not missed and a spurious wake-up is ignored.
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
  // One of two levels is given back, so the other thread must still be shut out.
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

TEST(MutexTest, MutexLockExcludesOtherThreads) {
  struct Case {
    MutexMode mode;
  };
  for (const Case& c :
       {Case{kMutexModeRecursive}, Case{kMutexModeNonRecursive}}) {
    SCOPED_TRACE(c.mode);
    Mutex mutex(c.mode);
    long long counter = 0;  // Guarded by mutex.
    std::thread threads[4];
    for (std::thread& thread : threads) {
      thread = std::thread([&] {
        for (int i = 0; i < 500; ++i) {
          MutexLock lock(mutex);
          // A plain read and write: without exclusion, threads could overwrite each other's
          // increments and miss 4 * 500 = 2000.
          counter = counter + 1;
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(counter, 2000);
  }
}

}  // namespace
}  // namespace firebase
