/*
 * Moves tasks from any thread to the thread that owns a message-only window, through a
 * mutex-guarded queue and a window message. Post appends a task and sends a wake-up only when none
 * is outstanding; WindowProc answers it with RunBatch, which takes tasks out one by one. The queue
 * is held through a shared pointer, so a batch can go on using it after the dispatcher is gone,
 * and its closed flag ends both posting and batches. Tasks run with the lock released, so they may
 * post, close or destroy.
 */
#include "stand_in/engine/platform_dispatcher.h"

#include <cstdio>
#include <utility>

#include "base/boundary.h"
#include "base/module.h"
#include "stand_in/engine/engine_trace.h"

namespace stand_in {
namespace {

constexpr wchar_t kWindowClassName[] = L"VELMO_STAND_IN_ENGINE_DISPATCHER";
constexpr UINT kWakeUpMessage = WM_APP + 1;

}  // namespace

std::unique_ptr<PlatformDispatcher> PlatformDispatcher::Create() {
  HINSTANCE instance = base::CurrentModule();
  WNDCLASSEXW window_class = {};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &PlatformDispatcher::WindowProc;
  window_class.hInstance = instance;
  window_class.lpszClassName = kWindowClassName;
  // A second engine in the process finds the class already registered.
  if (RegisterClassExW(&window_class) == 0 &&
      GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    std::fprintf(stderr,
                 "stand-in engine: cannot register window class (%lu)\n",
                 GetLastError());
    return nullptr;
  }
  base::UniqueWindow window(CreateWindowExW(0, kWindowClassName, L"", 0, 0, 0,
                                            0, 0, HWND_MESSAGE, nullptr,
                                            instance, nullptr));
  if (!window) {
    std::fprintf(stderr,
                 "stand-in engine: cannot create dispatcher window (%lu)\n",
                 GetLastError());
    return nullptr;
  }
  std::unique_ptr<PlatformDispatcher> dispatcher(
      new PlatformDispatcher(std::move(window), GetCurrentThreadId()));
  // WindowProc finds the dispatcher through this pointer, which stays right because the object
  // does not move when its unique_ptr does. Messages sent during window creation come earlier and
  // find null.
  SetWindowLongPtrW(dispatcher->window_.get(), GWLP_USERDATA,
                    reinterpret_cast<LONG_PTR>(dispatcher.get()));
  return dispatcher;
}

PlatformDispatcher::PlatformDispatcher(base::UniqueWindow window,
                                       DWORD thread_id)
    : window_(std::move(window)),
      thread_id_(thread_id),
      queue_(std::make_shared<Queue>()) {}

PlatformDispatcher::~PlatformDispatcher() {
  std::deque<Task> dropped;
  {
    std::lock_guard<std::mutex> lock(queue_->mutex);
    queue_->closed = true;
    dropped.swap(queue_->tasks);
  }
  // Cleared first, so that no message handled while the window goes away can reach the dying
  // dispatcher.
  SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
  window_.reset();
  // `dropped` is destroyed here, outside the lock: a task's captures may do
  // anything when destroyed.
}

bool PlatformDispatcher::Post(Task task) {
  std::lock_guard<std::mutex> lock(queue_->mutex);
  if (queue_->closed) return false;
  queue_->tasks.push_back(std::move(task));
  if (!queue_->wake_up_posted) {
    // If posting fails, the flag stays false and the task stays queued, so the next Post tries to
    // wake the thread again.
    queue_->wake_up_posted =
        PostMessageW(window_.get(), kWakeUpMessage, 0, 0) != FALSE;
    if (!queue_->wake_up_posted) {
      std::fprintf(stderr,
                   "stand-in engine: cannot wake the platform thread (%lu)\n",
                   GetLastError());
    }
  }
  return true;
}

void PlatformDispatcher::CloseAndDrain() {
  std::deque<Task> remaining;
  {
    std::lock_guard<std::mutex> lock(queue_->mutex);
    queue_->closed = true;
    remaining.swap(queue_->tasks);
  }
  // Runs unlocked because std::mutex is not recursive: a task that calls Post here gets false
  // instead of a deadlock.
  for (Task& task : remaining) RunTask(task);
}

bool PlatformDispatcher::IsPlatformThread() const {
  return GetCurrentThreadId() == thread_id_;
}

void PlatformDispatcher::RunBatch(const std::shared_ptr<Queue>& queue) {
  size_t remaining;
  {
    std::lock_guard<std::mutex> lock(queue->mutex);
    // The count is fixed at the start so that tasks which post more tasks cannot hold up the
    // message loop: with three queued and the first posting a fourth, this batch runs three and
    // the fourth waits for the next wake-up.
    remaining = queue->tasks.size();
    // A wake-up message may still be queued; it then finds an empty batch.
    // Tasks posted from now on post a fresh one.
    queue->wake_up_posted = false;
  }
  for (; remaining > 0; --remaining) {
    Task task;
    {
      std::lock_guard<std::mutex> lock(queue->mutex);
      // The queue can be empty before the count runs out when a task pumps messages itself and a
      // nested batch takes the rest.
      if (queue->closed || queue->tasks.empty()) return;
      task = std::move(queue->tasks.front());
      queue->tasks.pop_front();
    }
    RunTask(task);
  }
}

void PlatformDispatcher::RunTask(Task& task) {
  base::GuardedRun(task, "stand-in engine: platform task");
}

LRESULT CALLBACK PlatformDispatcher::WindowProc(HWND window, UINT message,
                                                WPARAM wparam, LPARAM lparam) {
  const TracedEntry traced(TraceSite::kDispatcherWindow, message);
  if (message == kWakeUpMessage) {
    auto* dispatcher = reinterpret_cast<PlatformDispatcher*>(
        GetWindowLongPtrW(window, GWLP_USERDATA));
    if (dispatcher != nullptr) {
      // Copied: the batch may destroy the dispatcher.
      std::shared_ptr<Queue> queue = dispatcher->queue_;
      RunBatch(queue);
    }
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace stand_in
