#include "app_runtime/threads/scheduler.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app_runtime/logging/log.h"
#include "app_runtime/testing/log_capture.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace firebase {
namespace scheduler {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr milliseconds kLimit(20000);
constexpr milliseconds kStaysBlocked(200);
constexpr std::uint64_t kOneHour = 60 * 60 * 1000;
// The tick clock may advance in steps of up to about 16 ms.
constexpr std::uint64_t kTickStep = 16;

std::uint64_t Now() { return ::GetTickCount64(); }

// What the callbacks did, in order, with bounded waits for it.
class Journal {
 public:
  void Add(int label) {
    std::lock_guard<std::mutex> lock(mutex_);
    labels_.push_back(label);
    threads_.push_back(::GetCurrentThreadId());
    changed_.notify_all();
  }
  bool WaitForSize(std::size_t size, milliseconds limit = kLimit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit,
                             [&] { return labels_.size() >= size; });
  }
  std::vector<int> labels() {
    std::lock_guard<std::mutex> lock(mutex_);
    return labels_;
  }
  std::vector<DWORD> threads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> labels_;
  std::vector<DWORD> threads_;
};

// A manual-reset event: callbacks block on it until the test opens it.
class Gate {
 public:
  Gate() : event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  void Open() { ::SetEvent(event_.get()); }
  // Bounded, so that a broken test cannot hang the worker forever.
  bool Pass() {
    return ::WaitForSingleObject(event_.get(),
                                 static_cast<DWORD>(kLimit.count())) ==
           WAIT_OBJECT_0;
  }

 private:
  base::UniqueKernelHandle event_;
};

TEST(SchedulerTest, BurstOfImmediateRequestsRunsInScheduleOrderOnTheWorker) {
  Journal journal;
  Gate gate;
  Scheduler scheduler;
  // The first request holds the worker so that the whole burst is queued
  // (with equal or increasing due times) before any of it runs.
  scheduler.Schedule([&] {
    gate.Pass();
    journal.Add(0);
  });
  constexpr int kBurst = 300;
  for (int i = 1; i <= kBurst; ++i) {
    scheduler.Schedule([&journal, i] { journal.Add(i); });
  }
  gate.Open();
  ASSERT_TRUE(journal.WaitForSize(kBurst + 1));
  std::vector<int> expected(kBurst + 1);
  for (int i = 0; i <= kBurst; ++i) expected[i] = i;
  EXPECT_THAT(journal.labels(), ElementsAreArray(expected));
  for (DWORD thread : journal.threads()) {
    EXPECT_NE(thread, ::GetCurrentThreadId());
    EXPECT_EQ(thread, journal.threads()[0]);
  }
}

TEST(SchedulerTest, DelayedRequestsRunInOrderOfDueTime) {
  Journal journal;
  Scheduler scheduler;
  struct Case {
    int label;
    std::uint64_t delay_ms;
  };
  const Case cases[] = {{3, 300}, {1, 100}, {2, 200}, {0, 0}};
  std::vector<std::uint64_t> ran_at(4);
  const std::uint64_t start = Now();
  for (const Case& c : cases) {
    scheduler.Schedule(
        [&journal, &ran_at, c] {
          ran_at[c.label] = Now();
          journal.Add(c.label);
        },
        c.delay_ms);
  }
  ASSERT_TRUE(journal.WaitForSize(4));
  EXPECT_THAT(journal.labels(), ElementsAreArray({0, 1, 2, 3}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_GE(ran_at[c.label] - start + kTickStep, c.delay_ms);
  }
}

TEST(SchedulerTest, RepeatIntervalCountsFromTheStartOfThePreviousRun) {
  Scheduler scheduler;
  std::vector<std::uint64_t> starts;
  std::uint64_t first_end = 0;
  Journal journal;
  std::promise<RequestHandle> handle_promise;
  std::shared_future<RequestHandle> handle = handle_promise.get_future();
  // The first run lasts longer than the interval, so the second is already
  // due when the first ends; measured from the end it would wait 150 ms.
  RequestHandle request = scheduler.Schedule(
      [&] {
        starts.push_back(Now());
        if (starts.size() == 1) {
          ::Sleep(250);  // Stands for a long piece of work.
          first_end = Now();
        }
        if (starts.size() == 3) RequestHandle(handle.get()).Cancel();
        journal.Add(static_cast<int>(starts.size()));
      },
      0, 150);
  handle_promise.set_value(request);
  ASSERT_TRUE(journal.WaitForSize(1));
  EXPECT_TRUE(request.IsTriggered());
  EXPECT_TRUE(request.IsRepeating());
  ASSERT_TRUE(journal.WaitForSize(3));
  EXPECT_TRUE(request.IsCancelled());
  EXPECT_LT(starts[1] - first_end, 100u);
  // The third run comes one interval after the second started.
  EXPECT_GE(starts[2] - starts[1] + kTickStep, 150u);
}

TEST(SchedulerTest, CancelledRequestNeverRuns) {
  Journal journal;
  Scheduler scheduler;
  RequestHandle cancelled =
      scheduler.Schedule([&journal] { journal.Add(1); }, 100);
  RequestHandle sentinel =
      scheduler.Schedule([&journal] { journal.Add(2); }, 300);
  EXPECT_TRUE(cancelled.Cancel());
  EXPECT_FALSE(cancelled.Cancel());  // Already cancelled.
  ASSERT_TRUE(journal.WaitForSize(1));
  EXPECT_THAT(journal.labels(), ElementsAreArray({2}));
  EXPECT_TRUE(cancelled.IsCancelled());
  EXPECT_FALSE(cancelled.IsTriggered());
  EXPECT_TRUE(sentinel.IsTriggered());
  EXPECT_FALSE(sentinel.Cancel());  // A one-shot that ran cannot be stopped.
}

TEST(SchedulerTest, RepeatingRequestStopsWhenCancelledFromAnotherThread) {
  Journal journal;
  Scheduler scheduler;
  std::atomic<int> runs{0};
  RequestHandle repeating =
      scheduler.Schedule([&] { journal.Add(++runs); }, 0, 10);
  ASSERT_TRUE(journal.WaitForSize(2));
  EXPECT_TRUE(repeating.Cancel());
  // Cancel waited for any run in progress; no run starts after it.
  const int runs_at_cancel = runs.load();
  scheduler.Schedule([&journal] { journal.Add(-1); }, 100);
  ASSERT_TRUE(
      journal.WaitForSize(static_cast<std::size_t>(runs_at_cancel) + 1));
  EXPECT_EQ(journal.labels().back(), -1);
  EXPECT_EQ(runs.load(), runs_at_cancel);
}

TEST(SchedulerTest, CancelWaitsForARunInProgress) {
  Gate gate;
  Journal journal;
  Scheduler scheduler;
  RequestHandle request = scheduler.Schedule([&] {
    journal.Add(1);
    gate.Pass();
  });
  ASSERT_TRUE(journal.WaitForSize(1));
  std::promise<bool> cancel_result;
  std::future<bool> cancelled = cancel_result.get_future();
  std::thread canceller([&] { cancel_result.set_value(request.Cancel()); });
  EXPECT_EQ(cancelled.wait_for(kStaysBlocked), std::future_status::timeout);
  gate.Open();
  ASSERT_EQ(cancelled.wait_for(kLimit), std::future_status::ready);
  EXPECT_FALSE(cancelled.get());  // It had run by then.
  EXPECT_TRUE(request.IsTriggered());
  canceller.join();
}

TEST(SchedulerTest, CallbackMayScheduleOnItsOwnScheduler) {
  Journal journal;
  Scheduler scheduler;
  std::atomic<bool> first_returned{false};
  std::atomic<bool> second_saw_first_returned{false};
  scheduler.Schedule([&] {
    scheduler.Schedule([&] {
      second_saw_first_returned = first_returned.load();
      journal.Add(2);
    });
    journal.Add(1);
    first_returned = true;
  });
  ASSERT_TRUE(journal.WaitForSize(2));
  EXPECT_THAT(journal.labels(), ElementsAreArray({1, 2}));
  EXPECT_TRUE(second_saw_first_returned.load());
  EXPECT_EQ(journal.threads()[0], journal.threads()[1]);
}

TEST(SchedulerTest, AbsentOrFailingCallbacksDoNotStopTheWorker) {
  test::ScopedLogCapture capture;
  Journal journal;
  {
    Scheduler scheduler;
    RequestHandle absent =
        scheduler.Schedule(std::unique_ptr<callback::Callback>());
    RequestHandle empty = scheduler.Schedule(std::function<void()>());
    RequestHandle throwing =
        scheduler.Schedule([] { throw std::runtime_error("boom"); });
    scheduler.Schedule([&journal] { journal.Add(1); });
    ASSERT_TRUE(journal.WaitForSize(1));
    EXPECT_FALSE(absent.IsTriggered());
    EXPECT_TRUE(empty.IsTriggered());
    EXPECT_TRUE(throwing.IsTriggered());
  }
  EXPECT_THAT(
      capture.lines(),
      ElementsAre("ERROR: Scheduled callback raised an exception: "
                  "bad_function_call",
                  "ERROR: Scheduled callback raised an exception: boom"));
}

TEST(SchedulerTest, DestructionDropsPendingRequestsAndReturnsPromptly) {
  std::atomic<int> runs{0};
  std::vector<RequestHandle> handles;
  std::uint64_t started = 0;
  {
    Scheduler scheduler;
    for (int i = 0; i < 100; ++i) {
      handles.push_back(scheduler.Schedule([&runs] { ++runs; }, kOneHour));
    }
    handles.push_back(
        scheduler.Schedule([&runs] { ++runs; }, kOneHour, kOneHour));
    started = Now();
  }
  EXPECT_LT(Now() - started, 2000u);
  EXPECT_EQ(runs.load(), 0);
  for (const RequestHandle& handle : handles) {
    EXPECT_FALSE(handle.IsTriggered());
  }
}

TEST(SchedulerTest, DestructionRunsRequestsThatWereAlreadyDue) {
  std::atomic<int> runs{0};
  std::vector<RequestHandle> handles;
  {
    Scheduler scheduler;
    for (int i = 0; i < 20; ++i) {
      handles.push_back(scheduler.Schedule([&runs] { ++runs; }));
    }
  }
  EXPECT_EQ(runs.load(), 20);
  for (const RequestHandle& handle : handles) EXPECT_TRUE(handle.IsTriggered());
}

TEST(SchedulerTest, DestructionStopsARequestThatIsAlwaysDue) {
  // Each run lasts longer than the interval, so the worker never has to wait
  // again; destruction must still end it.
  Journal journal;
  std::uint64_t started = 0;
  {
    Scheduler scheduler;
    scheduler.Schedule(
        [&journal] {
          ::Sleep(5);  // Stands for work longer than the interval.
          journal.Add(1);
        },
        0, 1);
    ASSERT_TRUE(journal.WaitForSize(3));
    started = Now();
  }
  EXPECT_LT(Now() - started, 2000u);
}

// Delays and intervals near the largest count end far beyond any clock
// reading: such a request does not run (again) before the scheduler ends. A
// request scheduled after it with no delay shows when the worker has passed
// the moment the other would be due if the sum wrapped around.
TEST(SchedulerTest, DelaysNearTheMaximumNeverComeDue) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    const char* name;
    std::uint64_t delay_ms;
    std::uint64_t repeat_ms;
    int runs;
  };
  const Case cases[] = {
      {"delay", kMax - 1, 0, 0},
      {"largest delay", kMax, 0, 0},
      {"repeat", 0, kMax - 1, 1},
      {"largest repeat", 0, kMax, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Journal journal;
    std::atomic<int> runs{0};
    RequestHandle handle;
    {
      Scheduler scheduler;
      handle = scheduler.Schedule([&runs] { ++runs; }, c.delay_ms, c.repeat_ms);
      scheduler.Schedule([&journal] { journal.Add(1); });
      ASSERT_TRUE(journal.WaitForSize(1));
      EXPECT_EQ(runs.load(), c.runs);
    }
    EXPECT_EQ(runs.load(), c.runs);
    EXPECT_EQ(handle.IsTriggered(), c.runs > 0);
  }
}

TEST(SchedulerTest, DestroyingAnUnusedSchedulerIsImmediate) {
  const std::uint64_t started = Now();
  { Scheduler scheduler; }
  EXPECT_LT(Now() - started, 1000u);
}

// Several threads schedule thousands of requests, some of which schedule
// further requests; every one of them runs exactly once. Each request counts
// its own runs, so one run twice cannot hide one lost.
TEST(SchedulerStressTest, ManyThreadsManyRequestsNoneLost) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 1000;
  constexpr int kChainLength = 3;  // Every 10th request starts a chain.
  constexpr int kExpected =
      kThreads * kPerThread + kThreads * (kPerThread / 10) * kChainLength;

  std::vector<std::atomic<int>> runs_of(kExpected);
  std::atomic<int> scheduled{0};
  std::mutex mutex;
  std::condition_variable done;
  int runs = 0;  // Guarded by mutex.
  auto count = [&](int request) {
    if (request < kExpected) ++runs_of[request];
    std::lock_guard<std::mutex> lock(mutex);
    if (++runs == kExpected) done.notify_all();
  };

  {
    // Declared before the scheduler: queued requests refer to it.
    std::function<void(int, int)> chain;
    Scheduler scheduler;
    chain = [&](int request, int remaining) {
      count(request);
      if (remaining > 0) {
        const int next = scheduled++;
        scheduler.Schedule(
            [&chain, next, remaining] { chain(next, remaining - 1); },
            remaining % 2);
      }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kPerThread; ++i) {
          const int request = scheduled++;
          if (i % 10 == 0) {
            scheduler.Schedule(
                [&chain, request] { chain(request, kChainLength); });
          } else {
            scheduler.Schedule([&count, request] { count(request); },
                               static_cast<std::uint64_t>((i + t) % 3));
          }
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_TRUE(done.wait_for(lock, std::chrono::seconds(120),
                              [&] { return runs == kExpected; }))
        << runs << " of " << kExpected;
  }  // The scheduler is gone: nothing runs any more.
  EXPECT_EQ(scheduled.load(), kExpected);
  for (int request = 0; request < kExpected; ++request) {
    ASSERT_EQ(runs_of[request].load(), 1) << "request " << request;
  }
}

TEST(SchedulerStressTest, DestructionWithManyPendingRequestsLosesNoDueOne) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 1000;
  std::atomic<int> due_runs{0};
  std::atomic<int> late_runs{0};
  std::atomic<int> scheduled_due{0};
  const std::uint64_t started = Now();
  {
    Scheduler scheduler;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < kPerThread; ++i) {
          if (i % 2 == 0) {
            scheduler.Schedule([&] {
              ++due_runs;
              // Further requests scheduled while the scheduler is being
              // destroyed are dropped, never run late.
              scheduler.Schedule([&late_runs] { ++late_runs; }, kOneHour);
            });
            ++scheduled_due;
          } else {
            scheduler.Schedule([&late_runs] { ++late_runs; }, kOneHour);
          }
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  EXPECT_EQ(due_runs.load(), scheduled_due.load());
  EXPECT_EQ(late_runs.load(), 0);
  EXPECT_LT(Now() - started, 60000u);
}

}  // namespace
}  // namespace scheduler
}  // namespace firebase
