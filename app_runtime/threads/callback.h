// Units of work run by the scheduler, and the process-wide callback module.
//
// Callback is the interface the scheduler runs; CallbackStdFunction adapts a
// callable. The callback module is a process-wide reference count plus a
// dispatcher record created with the first reference; apps add one reference
// each. The module is never shut down, so the dispatcher lives until the
// process ends.
//
// Thread safety: InitializeCallbacks and the module queries may be called
// from any thread. A Callback is run by one thread at a time.

#ifndef APP_RUNTIME_THREADS_CALLBACK_H_
#define APP_RUNTIME_THREADS_CALLBACK_H_

#include <cstddef>
#include <functional>
#include <list>
#include <memory>

#include "app_runtime/sync/mutex.h"

namespace firebase {
namespace callback {

class Callback {
 public:
  virtual ~Callback();
  virtual void Run() = 0;

 protected:
  Callback() = default;
  Callback(const Callback&) = default;
  Callback& operator=(const Callback&) = default;
};

// Runs a copy of a callable. Running an empty callable throws
// std::bad_function_call.
class CallbackStdFunction : public Callback {
 public:
  explicit CallbackStdFunction(std::function<void()> function)
      : function_(std::move(function)) {}
  ~CallbackStdFunction() override;

  void Run() override;

 private:
  std::function<void()> function_;
};

// The dispatcher record of the callback module: a queue of pending callbacks
// and the locks that would serialise adding to it and running it.
struct CallbackDispatcher {
  CallbackDispatcher();

  // Guarded by queue_mutex.
  std::list<std::shared_ptr<Callback>> queue;
  // Serialises changes to `queue`.
  Mutex queue_mutex{kMutexModeRecursive};
  // Serialises the dispatch of queued callbacks.
  Mutex dispatch_mutex{kMutexModeRecursive};
};

// Adds one reference to the callback module, creating the dispatcher with the
// first one.
void InitializeCallbacks();

// Number of InitializeCallbacks calls so far.
int CallbackModuleReferenceCount();

// The dispatcher, or null before the first InitializeCallbacks. Owned by the
// module; lives until the process ends.
CallbackDispatcher* GetCallbackDispatcher();

}  // namespace callback
}  // namespace firebase

#endif  // APP_RUNTIME_THREADS_CALLBACK_H_
