// Counting semaphore over a Win32 semaphore object.
//
// The count starts at the value given to the constructor and may grow to
// kSemaphoreMaxCount. Post adds one unit; Wait takes one, blocking until one
// is available; TimedWait gives up after a number of milliseconds.
//
// Thread safety: every operation may be called from any thread; construction
// and destruction must not race with them.

#ifndef APP_RUNTIME_SYNC_SEMAPHORE_H_
#define APP_RUNTIME_SYNC_SEMAPHORE_H_

#include <cstdint>

#include "base/win32_handles.h"

namespace firebase {

inline constexpr long kSemaphoreMaxCount = 0x7FFFFFFF;

class Semaphore {
 public:
  explicit Semaphore(long initial_count);
  ~Semaphore();

  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // Adds one unit. A post beyond kSemaphoreMaxCount is dropped.
  void Post();

  // Takes one unit, blocking without time-out.
  void Wait();

  // Takes one unit if one becomes available within `milliseconds`; returns
  // whether it did. 0 only tests. Waits longer than one platform wait are
  // split, so any 64-bit count is honoured.
  bool TimedWait(std::uint64_t milliseconds);

  // Takes one unit if one is available now.
  bool TryWait() { return TimedWait(0); }

 private:
  base::UniqueKernelHandle handle_;
};

}  // namespace firebase

#endif  // APP_RUNTIME_SYNC_SEMAPHORE_H_
