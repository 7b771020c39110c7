// The process-wide registry lock.
//
// One recursive firebase::Mutex guards the app registry and the library
// registry together; there is no separate lock for either. It is created by a
// static initializer before main() runs (or on first use by an earlier static
// initializer) and is never destroyed. Being recursive, it may be taken again
// by a thread that already holds it, e.g. by a library registration made
// while the app registry is locked.

#ifndef APP_RUNTIME_SYNC_REGISTRY_MUTEX_H_
#define APP_RUNTIME_SYNC_REGISTRY_MUTEX_H_

#include "app_runtime/sync/mutex.h"

namespace firebase {

// The registry lock; may be called from any thread at any time.
Mutex& RegistryMutex();

}  // namespace firebase

#endif  // APP_RUNTIME_SYNC_REGISTRY_MUTEX_H_
