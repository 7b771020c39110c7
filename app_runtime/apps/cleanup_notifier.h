// Clean-up notifiers: per owner (an app), the record with which objects that
// depend on the owner would register clean-up work to run when it goes.
//
// A process-wide registry maps each owner to its notifier. The app registry
// builds one notifier per app and enters the app as its owner. Nothing in
// this runtime registers clean-up work with a notifier or removes an owner
// while its app lives (apps are never destroyed), so notifiers have no
// visible effect.
//
// Thread safety: every function may be called from any thread. Lock order:
// the registry's lock, then a notifier's own lock.

#ifndef APP_RUNTIME_APPS_CLEANUP_NOTIFIER_H_
#define APP_RUNTIME_APPS_CLEANUP_NOTIFIER_H_

#include <vector>

#include "app_runtime/sync/mutex.h"

namespace firebase {

class CleanupNotifier {
 public:
  CleanupNotifier() = default;
  // Removes this notifier's owners from the registry.
  ~CleanupNotifier();

  CleanupNotifier(const CleanupNotifier&) = delete;
  CleanupNotifier& operator=(const CleanupNotifier&) = delete;

  // Enters `owner` (not owned, not dereferenced) in the registry as an owner
  // of this notifier, replacing any notifier it had.
  void RegisterOwner(const void* owner);

  // The notifier registered for `owner`, or null.
  static CleanupNotifier* FindByOwner(const void* owner);

 private:
  Mutex mutex_{kMutexModeRecursive};
  // Guarded by mutex_.
  std::vector<const void*> owners_;
};

}  // namespace firebase

#endif  // APP_RUNTIME_APPS_CLEANUP_NOTIFIER_H_
