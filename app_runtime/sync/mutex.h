// Mutual exclusion over a Win32 kernel object.
//
// kMutexModeRecursive uses a Win32 mutex: the owning thread may acquire it
// again and must release it as often. kMutexModeNonRecursive uses a Win32
// semaphore of count 1: the holder must not acquire it again before releasing
// it (a second Acquire on the holding thread blocks until some thread calls
// Release), and any thread may release it.
//
// A failed acquisition (including an abandoned mutex) is a broken invariant:
// it is reported with LogAssert, which ends the process with the default log
// sink.
//
// Thread safety: Acquire and Release may be called from any thread;
// construction and destruction must not race with them.

#ifndef APP_RUNTIME_SYNC_MUTEX_H_
#define APP_RUNTIME_SYNC_MUTEX_H_

#include "base/win32_handles.h"

namespace firebase {

enum MutexMode {
  kMutexModeNonRecursive = 0,
  kMutexModeRecursive = 1,
};

class Mutex {
 public:
  explicit Mutex(MutexMode mode = kMutexModeRecursive);
  ~Mutex();

  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  // Blocks without time-out until this thread holds the mutex.
  void Acquire();
  // Releases one level of ownership. REQUIRES: held (recursive mode: by the
  // calling thread).
  void Release();

  MutexMode mode() const { return mode_; }

 private:
  base::UniqueKernelHandle handle_;
  const MutexMode mode_;
};

// Holds `mutex` for the lifetime of the scope.
class MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) : mutex_(mutex) { mutex_.Acquire(); }
  ~MutexLock() { mutex_.Release(); }

  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

}  // namespace firebase

#endif  // APP_RUNTIME_SYNC_MUTEX_H_
