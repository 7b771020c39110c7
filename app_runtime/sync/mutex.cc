#include "app_runtime/sync/mutex.h"

#include <cstdlib>

#include "app_runtime/logging/log.h"

namespace firebase {
namespace {

// Reports a failed wait on one of our kernel objects. A failure while
// reporting (for example the log lock itself is broken) ends the process at
// once instead of recursing.
void ReportAcquireFailure() {
  thread_local bool reporting = false;
  if (reporting) std::abort();
  reporting = true;
  LogAssert("ret == ((((DWORD )0x00000000L) ) + 0 )");
  reporting = false;
}

}  // namespace

Mutex::Mutex(MutexMode mode)
    : handle_((mode & kMutexModeRecursive)
                  ? ::CreateMutexA(nullptr, FALSE, nullptr)
                  : ::CreateSemaphoreA(nullptr, 1, 1, nullptr)),
      mode_(mode) {}

Mutex::~Mutex() = default;

void Mutex::Acquire() {
  const DWORD ret = ::WaitForSingleObject(handle_.get(), INFINITE);
  if (ret != WAIT_OBJECT_0) ReportAcquireFailure();
}

void Mutex::Release() {
  if (mode_ & kMutexModeRecursive) {
    ::ReleaseMutex(handle_.get());
  } else {
    ::ReleaseSemaphore(handle_.get(), 1, nullptr);
  }
}

}  // namespace firebase
