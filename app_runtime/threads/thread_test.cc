/*
 * Runs small routines on real threads to check how a Thread starts, joins, moves and reports
 * misuse through std::system_error. A routine gets its state through a void pointer to a local of
 * the test, so that local must stay alive until Join returns. Results are compared after the join,
 * when the routine can no longer be writing them.
 */
#include "app_runtime/threads/thread.h"

#include <windows.h>

#include <atomic>
#include <system_error>

#include "gtest/gtest.h"

namespace firebase {
namespace {

struct RunRecord {
  std::atomic<DWORD> thread_id{0};
  std::atomic<int> runs{0};
};

void RecordRun(void* argument) {
  auto* record = static_cast<RunRecord*>(argument);
  record->thread_id = ::GetCurrentThreadId();
  ++record->runs;
}

TEST(ThreadTest, RunsTheRoutineOnItsOwnThreadAndJoins) {
  RunRecord record;
  Thread thread(&RecordRun, &record);
  EXPECT_TRUE(thread.Joinable());
  // Copied before the join because Join resets id() to 0, while the comparison with the recorded
  // id comes after it.
  const DWORD id = thread.id();
  EXPECT_NE(id, 0u);
  thread.Join();
  EXPECT_FALSE(thread.Joinable());
  EXPECT_EQ(thread.id(), 0u);
  EXPECT_EQ(record.runs.load(), 1);
  EXPECT_EQ(record.thread_id.load(), id);
  EXPECT_NE(record.thread_id.load(), ::GetCurrentThreadId());
}

TEST(ThreadTest, JoinWithoutThreadIsAnInvalidArgument) {
  Thread thread;
  try {
    thread.Join();
    FAIL() << "Join did not throw";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::invalid_argument);
  }
}

struct SelfJoin {
  Thread* thread = nullptr;
  std::error_code code;
};

// Catches the error on the joining thread itself and keeps its code, since an exception leaving
// the routine would end at the thread boundary and never reach the test.
void JoinSelf(void* argument) {
  auto* self = static_cast<SelfJoin*>(argument);
  try {
    self->thread->Join();
  } catch (const std::system_error& e) {
    self->code = e.code();
  }
}

TEST(ThreadTest, JoinOnItsOwnThreadIsADeadlockError) {
  SelfJoin self;
  Thread thread;
  self.thread = &thread;
  // The routine waits for the gate, so that it joins only once `thread`
  // holds it.
  base::UniqueKernelHandle gate(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  struct Gated {
    HANDLE gate;
    SelfJoin* self;
  } gated{gate.get(), &self};
  thread = Thread(
      [](void* argument) {
        auto* g = static_cast<Gated*>(argument);
        ::WaitForSingleObject(g->gate, INFINITE);
        JoinSelf(g->self);
      },
      &gated);
  ::SetEvent(gate.get());
  // This join, from the owning thread, must still succeed after the refused one.
  thread.Join();
  EXPECT_EQ(self.code, std::errc::resource_deadlock_would_occur);
}

TEST(ThreadTest, MoveTransfersTheAttachedThread) {
  RunRecord record;
  Thread first(&RecordRun, &record);
  const DWORD id = first.id();
  Thread second(std::move(first));
  EXPECT_FALSE(first.Joinable());
  EXPECT_EQ(second.id(), id);
  second.Join();
  EXPECT_EQ(record.runs.load(), 1);
}

}  // namespace
}  // namespace firebase
