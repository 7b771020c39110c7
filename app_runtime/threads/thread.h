// A joinable thread over the C runtime's _beginthreadex.
//
// A Thread object either has a thread attached (started and not yet joined)
// or not. The owner must Join before destroying or overwriting an attached
// object; doing otherwise is reported with LogAssert.
//
// Thread safety: one Thread object is used by one owning thread; the routine
// runs on the new thread. An exception leaving the routine is caught at the
// thread boundary and reported with LogAssert.

#ifndef APP_RUNTIME_THREADS_THREAD_H_
#define APP_RUNTIME_THREADS_THREAD_H_

#include "base/win32_handles.h"

namespace firebase {

class Thread {
 public:
  using Routine = void (*)(void* argument);

  // No thread attached.
  Thread() = default;
  // Starts `routine(argument)` on a new thread. Throws std::system_error
  // (resource_unavailable_try_again) if the thread cannot be created.
  Thread(Routine routine, void* argument);
  ~Thread();

  Thread(Thread&& other) noexcept;
  // REQUIRES: no thread attached to *this.
  Thread& operator=(Thread&& other) noexcept;

  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  bool Joinable() const { return static_cast<bool>(handle_); }

  // Platform id of the attached thread; 0 when none is attached.
  DWORD id() const { return id_; }

  // Waits until the routine has returned and detaches the thread. Throws
  // std::system_error: invalid_argument when no thread is attached,
  // resource_deadlock_would_occur when called on the attached thread itself,
  // no_such_process when the wait fails.
  void Join();

 private:
  base::UniqueKernelHandle handle_;
  DWORD id_ = 0;
};

}  // namespace firebase

#endif  // APP_RUNTIME_THREADS_THREAD_H_
