#include "app_runtime/sync/registry_mutex.h"

#include "base/no_destructor.h"

namespace firebase {

Mutex& RegistryMutex() {
  static base::NoDestructor<Mutex> mutex(kMutexModeRecursive);
  return *mutex;
}

namespace {

// Creates the lock before main() runs.
[[maybe_unused]] const bool g_registry_mutex_created =
    (static_cast<void>(RegistryMutex()), true);

}  // namespace
}  // namespace firebase
