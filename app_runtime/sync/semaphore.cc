/*
 * Maps a counting semaphore onto a Win32 semaphore object, whose kernel count is the only state.
 * Waits that end in neither a unit nor a time-out are reported through LogAssert.
 */
#include "app_runtime/sync/semaphore.h"

#include "app_runtime/logging/log.h"

namespace firebase {
namespace {

// Longest single wait: one below INFINITE.
constexpr std::uint64_t kMaxSingleWaitMs = INFINITE - 1;

}  // namespace

Semaphore::Semaphore(long initial_count)
    : handle_(::CreateSemaphoreA(nullptr, initial_count, kSemaphoreMaxCount,
                                 nullptr)) {}

Semaphore::~Semaphore() = default;

void Semaphore::Post() { ::ReleaseSemaphore(handle_.get(), 1, nullptr); }

void Semaphore::Wait() {
  const DWORD ret = ::WaitForSingleObject(handle_.get(), INFINITE);
  if (ret != WAIT_OBJECT_0) {
    // A broken handle would otherwise turn every wait into a busy loop.
    LogAssert("WaitForSingleObject on a semaphore returned %lu",
              static_cast<unsigned long>(ret));
  }
}

bool Semaphore::TimedWait(std::uint64_t milliseconds) {
  for (;;) {
    // Capping the slice keeps a long finite wait from becoming INFINITE. 2^32 ms is waited as
    // 4294967294 ms and then 2 ms; 0 tests once and returns. The slice is at most the remaining
    // time, so the subtraction below cannot wrap.
    const DWORD slice = static_cast<DWORD>(
        milliseconds < kMaxSingleWaitMs ? milliseconds : kMaxSingleWaitMs);
    const DWORD ret = ::WaitForSingleObject(handle_.get(), slice);
    if (ret == WAIT_OBJECT_0) return true;
    if (ret != WAIT_TIMEOUT) {
      LogAssert("WaitForSingleObject on a semaphore returned %lu",
                static_cast<unsigned long>(ret));
      return false;
    }
    milliseconds -= slice;
    if (milliseconds == 0) return false;
  }
}

}  // namespace firebase
