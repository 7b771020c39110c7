// A thread's DPI awareness for a scope. Windows only.

#ifndef BASE_DPI_AWARENESS_H_
#define BASE_DPI_AWARENESS_H_

#include <windows.h>

namespace base {

// Makes the calling thread per-monitor DPI aware (version 2) while the object
// lives, so that the system reports real DPI values and window placement in
// physical pixels rather than scaled for an unaware caller; the thread's
// previous awareness comes back at the end. Thread-bound: destroy it on the
// thread that made it.
class ScopedPerMonitorDpiAwareness {
 public:
  ScopedPerMonitorDpiAwareness()
      : previous_(SetThreadDpiAwarenessContext(
            DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {}
  ~ScopedPerMonitorDpiAwareness() {
    if (previous_ != nullptr) SetThreadDpiAwarenessContext(previous_);
  }

  ScopedPerMonitorDpiAwareness(const ScopedPerMonitorDpiAwareness&) = delete;
  ScopedPerMonitorDpiAwareness& operator=(const ScopedPerMonitorDpiAwareness&) =
      delete;

 private:
  const DPI_AWARENESS_CONTEXT previous_;
};

}  // namespace base

#endif  // BASE_DPI_AWARENESS_H_
