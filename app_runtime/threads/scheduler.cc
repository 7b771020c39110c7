#include "app_runtime/threads/scheduler.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "app_runtime/logging/log.h"
#include "base/boundary.h"

namespace firebase {
namespace scheduler {
namespace {

constexpr std::uint64_t kWaitForever =
    std::numeric_limits<std::uint64_t>::max();

std::uint64_t Now() { return ::GetTickCount64(); }

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
  return b > kWaitForever - a ? kWaitForever : a + b;
}

// Runs `body` with the status lock held, unless the calling thread is the
// worker that already holds it to run this request's callback.
template <typename Body>
auto WithStatusLock(RequestStatusBlock& status, Body body) {
  if (status.running_thread_id.load(std::memory_order_acquire) ==
      ::GetCurrentThreadId()) {
    return body();
  }
  MutexLock lock(status.lock);
  return body();
}

}  // namespace

bool RequestHandle::Cancel() {
  if (!status_) return false;
  RequestStatusBlock& status = *status_;
  return WithStatusLock(status, [&status] {
    if (status.cancelled) return false;
    status.cancelled = true;
    return status.repeating || !status.triggered;
  });
}

bool RequestHandle::IsCancelled() const {
  if (!status_) return false;
  RequestStatusBlock& status = *status_;
  return WithStatusLock(status, [&status] { return status.cancelled; });
}

bool RequestHandle::IsTriggered() const {
  if (!status_) return false;
  RequestStatusBlock& status = *status_;
  return WithStatusLock(status, [&status] { return status.triggered; });
}

Scheduler::Scheduler() = default;

Scheduler::~Scheduler() {
  {
    MutexLock lock(lock_);
    terminating_ = true;
    terminate_time_ = Now();
    terminate_last_id_ = last_request_id_;
  }
  wake_up_.Post();
  // The worker no longer touches worker_ once terminating_ is set.
  if (worker_.Joinable()) worker_.Join();
  // Requests still queued are dropped here without running.
  queue_.clear();
}

RequestHandle Scheduler::Schedule(const std::function<void()>& callable,
                                  std::uint64_t delay_ms,
                                  std::uint64_t repeat_ms) {
  return Schedule(std::make_unique<callback::CallbackStdFunction>(callable),
                  delay_ms, repeat_ms);
}

RequestHandle Scheduler::Schedule(std::unique_ptr<callback::Callback> callback,
                                  std::uint64_t delay_ms,
                                  std::uint64_t repeat_ms) {
  MutexLock lock(lock_);
  if (!worker_.Joinable() && !terminating_) {
    worker_ = Thread(&Scheduler::WorkerThreadRoutine, this);
  }
  auto request = std::make_unique<Request>();
  request->id = ++last_request_id_;
  request->callback = std::move(callback);
  request->delay_ms = delay_ms;
  request->repeat_ms = repeat_ms;
  request->status = std::make_shared<RequestStatusBlock>(repeat_ms != 0);
  RequestHandle handle(request->status);
  request->due = SaturatingAdd(Now(), delay_ms);
  PushRequest(std::move(request));
  wake_up_.Post();
  return handle;
}

void Scheduler::WorkerThreadRoutine(void* scheduler) {
  static_cast<Scheduler*>(scheduler)->WorkerLoop();
}

void Scheduler::WorkerLoop() {
  for (;;) {
    const std::uint64_t now = Now();
    RequestPtr request;
    std::uint64_t wait_ms = kWaitForever;
    {
      MutexLock lock(lock_);
      if (terminating_) {
        // Finish what was due when destruction began, then end.
        if (queue_.empty()) return;
        const Request& top = *queue_.front();
        if (top.due > terminate_time_ || top.id > terminate_last_id_) return;
        request = PopRequest();
      } else if (!queue_.empty()) {
        const Request& top = *queue_.front();
        if (top.due > now) {
          wait_ms = top.due - now;
        } else {
          request = PopRequest();
        }
      }
    }

    if (request) {
      RunRequest(std::move(request), now);
      continue;
    }

    if (wait_ms == kWaitForever) {
      wake_up_.Wait();
    } else {
      wake_up_.TimedWait(wait_ms);
    }
    // Any number of posts since the last pass cause one more pass.
    while (wake_up_.TryWait()) {
    }
  }
}

void Scheduler::RunRequest(RequestPtr request, std::uint64_t now) {
  RequestStatusBlock& status = *request->status;
  bool run_again = false;
  {
    MutexLock status_lock(status.lock);
    if (request->callback && !status.cancelled) {
      status.running_thread_id.store(::GetCurrentThreadId(),
                                     std::memory_order_release);
      // No exception leaves the worker: a failing callback is reported and
      // counts as run.
      try {
        request->callback->Run();
      } catch (...) {
        if (const char* what = base::CaughtExceptionText()) {
          LogError("Scheduled callback raised an exception: %s", what);
        } else {
          LogError("Scheduled callback raised an exception");
        }
      }
      status.running_thread_id.store(0, std::memory_order_release);
      status.triggered = true;
      run_again = request->repeat_ms != 0 && !status.cancelled;
    }
  }
  if (run_again) {
    MutexLock lock(lock_);
    if (!terminating_) {
      request->due = SaturatingAdd(now, request->repeat_ms);
      PushRequest(std::move(request));
      return;
    }
  }
  // Dropped here, outside both locks, so that a callback's destructor may
  // schedule again.
  request.reset();
}

namespace {

// Heap order for std::push_heap/pop_heap (which keep the greatest element
// on top): a comes after b when it is due later, or due at the same time and
// scheduled later.
struct RunsLater {
  template <typename Ptr>
  bool operator()(const Ptr& a, const Ptr& b) const {
    return a->due != b->due ? a->due > b->due : a->id > b->id;
  }
};

}  // namespace

void Scheduler::PushRequest(RequestPtr request) {
  queue_.push_back(std::move(request));
  std::push_heap(queue_.begin(), queue_.end(), RunsLater());
}

Scheduler::RequestPtr Scheduler::PopRequest() {
  std::pop_heap(queue_.begin(), queue_.end(), RunsLater());
  RequestPtr top = std::move(queue_.back());
  queue_.pop_back();
  return top;
}

}  // namespace scheduler
}  // namespace firebase
