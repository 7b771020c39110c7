#include "app_runtime/threads/callback.h"

#include "base/no_destructor.h"

namespace firebase {
namespace callback {
namespace {

struct CallbackModule {
  Mutex mutex{kMutexModeRecursive};
  // Guarded by mutex.
  int reference_count = 0;
  // Guarded by mutex. Created with the first reference, never destroyed.
  std::unique_ptr<CallbackDispatcher> dispatcher;
};

// Never destroyed: apps and their threads outlive static destruction.
CallbackModule& Module() {
  static base::NoDestructor<CallbackModule> module;
  return *module;
}

// The module lock exists before main() runs.
[[maybe_unused]] CallbackModule& g_module_created = Module();

}  // namespace

Callback::~Callback() = default;

CallbackStdFunction::~CallbackStdFunction() = default;

void CallbackStdFunction::Run() { function_(); }

CallbackDispatcher::CallbackDispatcher() = default;

void InitializeCallbacks() {
  CallbackModule& module = Module();
  MutexLock lock(module.mutex);
  if (module.reference_count == 0 && !module.dispatcher) {
    module.dispatcher = std::make_unique<CallbackDispatcher>();
  }
  ++module.reference_count;
}

int CallbackModuleReferenceCount() {
  CallbackModule& module = Module();
  MutexLock lock(module.mutex);
  return module.reference_count;
}

CallbackDispatcher* GetCallbackDispatcher() {
  CallbackModule& module = Module();
  MutexLock lock(module.mutex);
  return module.dispatcher.get();
}

}  // namespace callback
}  // namespace firebase
