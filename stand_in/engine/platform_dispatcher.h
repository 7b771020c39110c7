// Runs work on the platform thread: the thread that created the dispatcher and
// pumps its window messages. Any thread may post a task; tasks run in posting
// order from a hidden message-only window when the platform thread's message
// loop (the host's, or a test's pump) dispatches the dispatcher's wake-up
// message.

#ifndef STAND_IN_ENGINE_PLATFORM_DISPATCHER_H_
#define STAND_IN_ENGINE_PLATFORM_DISPATCHER_H_

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "base/win32_handles.h"

namespace stand_in {

class PlatformDispatcher {
 public:
  using Task = std::function<void()>;

  // Creates the message-only window on the calling thread, which becomes the
  // platform thread. None when the window cannot be created.
  static std::unique_ptr<PlatformDispatcher> Create();

  // REQUIRES: the platform thread. Tasks still queued are dropped unrun, also
  // when the dispatcher is destroyed by one of its own tasks.
  ~PlatformDispatcher();

  PlatformDispatcher(const PlatformDispatcher&) = delete;
  PlatformDispatcher& operator=(const PlatformDispatcher&) = delete;

  // Any thread. Queues `task`; false (and the task is dropped) once closed.
  bool Post(Task task);

  // REQUIRES: the platform thread. Refuses every later Post, then runs the
  // tasks already queued, in order.
  void CloseAndDrain();

  bool IsPlatformThread() const;

 private:
  // Shared with a batch in progress, so that a task may destroy the
  // dispatcher.
  struct Queue {
    std::mutex mutex;
    std::deque<Task> tasks;       // Guarded by mutex.
    bool wake_up_posted = false;  // Guarded by mutex.
    bool closed = false;          // Guarded by mutex.
  };

  PlatformDispatcher(base::UniqueWindow window, DWORD thread_id);

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam,
                                     LPARAM lparam);

  // Runs the tasks queued when it starts, one at a time, stopping early when
  // the queue is closed.
  static void RunBatch(const std::shared_ptr<Queue>& queue);
  // Runs one task; nothing it throws leaves the window procedure.
  static void RunTask(Task& task);

  base::UniqueWindow window_;  // Destroyed with the dispatcher.
  const DWORD thread_id_;
  const std::shared_ptr<Queue> queue_;
};

}  // namespace stand_in

#endif  // STAND_IN_ENGINE_PLATFORM_DISPATCHER_H_
