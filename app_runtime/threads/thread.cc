/*
 * Runs a routine on a Windows thread and lets its owner wait for the end. The constructor passes
 * routine and argument in a heap record, which ThreadStart frees on the new thread. The handle and
 * id stay with the Thread object, follow it through moves, and are cleared by Join.
 */
#include "app_runtime/threads/thread.h"

#include <process.h>

#include <memory>
#include <system_error>

#include "app_runtime/logging/log.h"
#include "base/boundary.h"

namespace firebase {
namespace {

struct StartRecord {
  Thread::Routine routine;
  void* argument;
};

unsigned __stdcall ThreadStart(void* parameter) {
  // Taking ownership first frees the record even when the routine throws.
  std::unique_ptr<StartRecord> record(static_cast<StartRecord*>(parameter));
  try {
    record->routine(record->argument);
  } catch (...) {
    if (const char* what = base::CaughtExceptionText()) {
      LogAssert("Thread routine raised an exception: %s", what);
    } else {
      LogAssert("Thread routine raised an exception");
    }
  }
  return 0;
}

[[noreturn]] void ThrowSystemError(std::errc code, const char* what) {
  throw std::system_error(std::make_error_code(code), what);
}

}  // namespace

Thread::Thread(Routine routine, void* argument) {
  auto record = std::make_unique<StartRecord>(StartRecord{routine, argument});
  unsigned id = 0;
  const std::uintptr_t handle =
      ::_beginthreadex(nullptr, 0, &ThreadStart, record.get(), 0, &id);
  // On failure no thread will read the record, so the unique_ptr still owns it and frees it during
  // unwinding.
  if (handle == 0) {
    id_ = 0;
    ThrowSystemError(std::errc::resource_unavailable_try_again,
                     "Thread creation failed");
  }
  // The new thread owns the record from here on.
  static_cast<void>(record.release());
  handle_.reset(reinterpret_cast<HANDLE>(handle));
  id_ = id;
}

Thread::~Thread() {
  if (Joinable()) LogAssert("Thread destroyed while a thread is attached");
}

Thread::Thread(Thread&& other) noexcept
    : handle_(std::move(other.handle_)), id_(other.id_) {
  // Moving an integer only copies it, so the source's id is cleared by hand.
  other.id_ = 0;
}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    if (Joinable()) LogAssert("Thread overwritten while a thread is attached");
    handle_ = std::move(other.handle_);
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

void Thread::Join() {
  if (!Joinable()) {
    ThrowSystemError(std::errc::invalid_argument, "No thread to join");
  }
  // A thread waiting for its own end would block forever.
  if (id_ == ::GetCurrentThreadId()) {
    ThrowSystemError(std::errc::resource_deadlock_would_occur,
                     "A thread cannot join itself");
  }
  if (::WaitForSingleObject(handle_.get(), INFINITE) != WAIT_OBJECT_0) {
    ThrowSystemError(std::errc::no_such_process, "Waiting for a thread failed");
  }
  // Reached only after a successful wait; a failed one leaves the handle and id in place.
  handle_.reset();
  id_ = 0;
}

}  // namespace firebase
