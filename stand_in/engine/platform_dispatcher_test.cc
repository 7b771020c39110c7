/*
 * Tests the dispatcher on the test's own thread, which creates it and so becomes the platform
 * thread. Tasks record their numbers in a vector, and the tests pump messages by hand to decide
 * when queued work may run. They cover order, closing, destruction from within a task, a throwing
 * task and two dispatchers on one thread.
 */
#include "stand_in/engine/platform_dispatcher.h"

#include <windows.h>

#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/message_pump.h"
#include "testing/stderr_capture.h"

namespace stand_in {
namespace {

using ::test::PumpQueued;
using ::test::PumpUntil;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(PlatformDispatcherTest, RunsPostedTasksInOrderOnlyOnThePlatformThread) {
  std::unique_ptr<PlatformDispatcher> dispatcher = PlatformDispatcher::Create();
  ASSERT_NE(dispatcher, nullptr);
  EXPECT_TRUE(dispatcher->IsPlatformThread());
  std::vector<int> ran;
  std::vector<DWORD> threads;
  const auto task = [&](int n) {
    return [&ran, &threads, n] {
      ran.push_back(n);
      threads.push_back(GetCurrentThreadId());
    };
  };
  ASSERT_TRUE(dispatcher->Post(task(1)));
  // Starts as true so that the check below passes only if the other thread stored false.
  bool other_is_platform = true;
  std::thread other([&] {
    other_is_platform = dispatcher->IsPlatformThread();
    EXPECT_TRUE(dispatcher->Post(task(2)));
  });
  // Joining before the third Post fixes the order 1, 2, 3 and makes the flag readable without a
  // lock.
  other.join();
  EXPECT_FALSE(other_is_platform);
  ASSERT_TRUE(dispatcher->Post(task(3)));
  // Nothing runs before the platform thread's messages are dispatched.
  EXPECT_TRUE(ran.empty());

  ASSERT_TRUE(PumpUntil([&ran] { return ran.size() == 3; }));
  EXPECT_THAT(ran, ElementsAre(1, 2, 3));
  EXPECT_THAT(threads, ElementsAre(GetCurrentThreadId(), GetCurrentThreadId(),
                                   GetCurrentThreadId()));
}

TEST(PlatformDispatcherTest, CloseAndDrainRunsWhatIsQueuedAndRefusesTheRest) {
  std::unique_ptr<PlatformDispatcher> dispatcher = PlatformDispatcher::Create();
  ASSERT_NE(dispatcher, nullptr);
  std::vector<int> ran;
  ASSERT_TRUE(dispatcher->Post([&ran] { ran.push_back(1); }));
  ASSERT_TRUE(dispatcher->Post([&ran] { ran.push_back(2); }));
  dispatcher->CloseAndDrain();
  EXPECT_THAT(ran, ElementsAre(1, 2));
  EXPECT_FALSE(dispatcher->Post([&ran] { ran.push_back(3); }));
  // The wake-up from the first Post is still in the message queue; dispatching it must find an
  // empty, closed queue and run nothing twice.
  PumpQueued();
  EXPECT_THAT(ran, ElementsAre(1, 2));
}

TEST(PlatformDispatcherTest, ATaskMayDestroyTheDispatcherAndDropTheRest) {
  std::unique_ptr<PlatformDispatcher> dispatcher = PlatformDispatcher::Create();
  ASSERT_NE(dispatcher, nullptr);
  std::vector<int> ran;
  // Freed with the dropped task, never run.
  auto capture = std::make_shared<int>(0);
  std::weak_ptr<int> watch = capture;
  ASSERT_TRUE(dispatcher->Post([&] {
    ran.push_back(1);
    // The running closure outlives this call, since the batch moved it out of the queue before
    // running it.
    dispatcher.reset();
  }));
  ASSERT_TRUE(dispatcher->Post(
      [&ran, capture = std::move(capture)] { ran.push_back(2); }));
  ASSERT_TRUE(PumpUntil([&dispatcher] { return dispatcher == nullptr; }));
  PumpQueued();
  EXPECT_THAT(ran, ElementsAre(1));
  // The queued closure held the only strong reference, so expiry proves that the dropped task was
  // destroyed and not just skipped.
  EXPECT_TRUE(watch.expired());
}

TEST(PlatformDispatcherTest, AThrowingTaskPrintsOneLineAndTheNextOnesRun) {
  std::unique_ptr<PlatformDispatcher> dispatcher = PlatformDispatcher::Create();
  ASSERT_NE(dispatcher, nullptr);
  std::vector<int> ran;
  ASSERT_TRUE(dispatcher->Post([] { throw std::runtime_error("task broke"); }));
  ASSERT_TRUE(dispatcher->Post([&ran] { ran.push_back(2); }));
  // Capture starts before pumping, because the failure line is printed while the batch runs.
  test::StderrCapture captured_stderr;
  ASSERT_TRUE(PumpUntil([&ran] { return !ran.empty(); }));
  EXPECT_THAT(captured_stderr.Finish(),
              HasSubstr("stand-in engine: platform task failed: task broke\n"));
  EXPECT_THAT(ran, ElementsAre(2));
}

// Two dispatchers of one thread share the window class and keep their own
// queues.
TEST(PlatformDispatcherTest, DispatchersOfOneThreadKeepTheirOwnQueues) {
  std::unique_ptr<PlatformDispatcher> first = PlatformDispatcher::Create();
  std::unique_ptr<PlatformDispatcher> second = PlatformDispatcher::Create();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  std::vector<int> ran;
  ASSERT_TRUE(first->Post([&ran] { ran.push_back(1); }));
  ASSERT_TRUE(second->Post([&ran] { ran.push_back(2); }));
  // Drops task 1 with its queue, while the second window's wake-up still has to bring task 2.
  first.reset();
  ASSERT_TRUE(PumpUntil([&ran] { return !ran.empty(); }));
  PumpQueued();
  EXPECT_THAT(ran, ElementsAre(2));
}

}  // namespace
}  // namespace stand_in
