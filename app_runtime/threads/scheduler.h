// Runs callbacks on one background worker thread, at once or after a delay,
// once or repeatedly.
//
// The worker starts with the first Schedule and sleeps on a semaphore until
// the next request is due or a new one arrives; it never polls. Requests run
// in order of due time, and requests due at the same millisecond in the order
// they were scheduled. A repeating request becomes due again `repeat_ms`
// after the start of its previous run.
//
// Destruction stops the worker: requests that were already due when
// destruction began still run (repeating ones once more at most), later ones
// are dropped without running. Their handles stay valid.
//
// Thread safety: Schedule may be called from any thread, including from a
// callback on the worker (the scheduler lock is not held while a callback
// runs). The destructor must not run concurrently with Schedule, nor on the
// worker thread.

#ifndef APP_RUNTIME_THREADS_SCHEDULER_H_
#define APP_RUNTIME_THREADS_SCHEDULER_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app_runtime/sync/mutex.h"
#include "app_runtime/sync/semaphore.h"
#include "app_runtime/threads/callback.h"
#include "app_runtime/threads/thread.h"

namespace firebase {
namespace scheduler {

// State of one request, shared by the scheduler and the caller's handle.
struct RequestStatusBlock {
  explicit RequestStatusBlock(bool repeating) : repeating(repeating) {}

  RequestStatusBlock(const RequestStatusBlock&) = delete;
  RequestStatusBlock& operator=(const RequestStatusBlock&) = delete;

  // Held by the worker while the request's callback runs.
  Mutex lock{kMutexModeNonRecursive};
  // Guarded by lock. Once set, the request does not run again.
  bool cancelled = false;
  // Guarded by lock. Set after the first run.
  bool triggered = false;
  const bool repeating;
  // Id of the worker thread while it holds `lock` to run the callback, else
  // 0; lets the callback query or cancel its own request without blocking
  // on the lock its own thread holds.
  std::atomic<DWORD> running_thread_id{0};
};

// The caller's view of a scheduled request. Copyable; all copies share the
// request's status. Safe to use from any thread, also from the request's own
// callback. Calls made while the callback runs on another thread wait until
// that run ends.
class RequestHandle {
 public:
  RequestHandle() = default;
  explicit RequestHandle(std::shared_ptr<RequestStatusBlock> status)
      : status_(std::move(status)) {}

  bool IsValid() const { return status_ != nullptr; }

  // Keeps the request from running again. Returns true if this call stopped
  // a run that would otherwise have happened: a one-shot request not yet run,
  // or a repeating request not yet cancelled. Once it returns, no run of the
  // request is in progress on another thread.
  bool Cancel();

  bool IsCancelled() const;
  bool IsTriggered() const;
  bool IsRepeating() const { return status_ != nullptr && status_->repeating; }

 private:
  std::shared_ptr<RequestStatusBlock> status_;
};

class Scheduler {
 public:
  Scheduler();
  // Stops and joins the worker. REQUIRES: not called on the worker thread.
  ~Scheduler();

  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Runs a copy of `callable` on the worker after `delay_ms`, then every
  // `repeat_ms` if that is not 0. Throws std::system_error if the worker
  // thread cannot be started.
  RequestHandle Schedule(const std::function<void()>& callable,
                         std::uint64_t delay_ms = 0,
                         std::uint64_t repeat_ms = 0);
  // As above; the scheduler takes ownership of `callback`. A null callback
  // is queued and dropped without running.
  RequestHandle Schedule(std::unique_ptr<callback::Callback> callback,
                         std::uint64_t delay_ms = 0,
                         std::uint64_t repeat_ms = 0);

 private:
  struct Request {
    std::uint64_t id;
    std::shared_ptr<callback::Callback> callback;
    std::uint64_t delay_ms;
    std::uint64_t repeat_ms;
    // Tick-clock millisecond at which the request next becomes runnable.
    std::uint64_t due;
    std::shared_ptr<RequestStatusBlock> status;
  };
  using RequestPtr = std::unique_ptr<Request>;

  static void WorkerThreadRoutine(void* scheduler);
  void WorkerLoop();
  // Runs `request` (its run started at tick `now`) and re-queues it when it
  // repeats.
  void RunRequest(RequestPtr request, std::uint64_t now);

  // REQUIRES: lock_ held.
  void PushRequest(RequestPtr request);
  RequestPtr PopRequest();

  // Guarded by lock_.
  Thread worker_;
  std::uint64_t last_request_id_ = 0;
  bool terminating_ = false;
  // Min-heap on (due, id), kept with std::push_heap/std::pop_heap.
  std::vector<RequestPtr> queue_;
  // When destruction began, and the last id scheduled before it: the worker
  // still runs queued requests with due <= terminate_time_ and
  // id <= terminate_last_id_, then ends.
  std::uint64_t terminate_time_ = 0;
  std::uint64_t terminate_last_id_ = 0;

  Mutex lock_{kMutexModeRecursive};
  // Posted once per Schedule and once at destruction.
  Semaphore wake_up_{0};
};

}  // namespace scheduler
}  // namespace firebase

#endif  // APP_RUNTIME_THREADS_SCHEDULER_H_
