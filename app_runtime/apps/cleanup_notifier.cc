/*
 * Keeps a process-wide map from owner pointer to notifier: RegisterOwner writes it, FindByOwner
 * reads it and the destructor erases from it. Each notifier also lists its own owners, which lets
 * the destructor look up just those keys instead of scanning the map. FindByOwner returns a plain
 * pointer after releasing the lock, so its caller relies on the notifier staying alive.
 */
#include "app_runtime/apps/cleanup_notifier.h"

#include <algorithm>
#include <map>

#include "base/no_destructor.h"

namespace firebase {
namespace {

struct NotifierRegistry {
  Mutex mutex{kMutexModeRecursive};
  // Guarded by mutex.
  std::map<const void*, CleanupNotifier*> notifiers;
};

// Never destroyed: apps, and with them their notifiers, live until the
// process ends.
NotifierRegistry& Registry() {
  static base::NoDestructor<NotifierRegistry> registry;
  return *registry;
}

// The registry's lock exists before main() runs.
[[maybe_unused]] NotifierRegistry& g_registry_created = Registry();

}  // namespace

CleanupNotifier::~CleanupNotifier() {
  NotifierRegistry& registry = Registry();
  MutexLock registry_lock(registry.mutex);
  MutexLock lock(mutex_);
  for (const void* owner : owners_) {
    const auto found = registry.notifiers.find(owner);
    // An owner later registered with another notifier is still in this list, so entries that now
    // point elsewhere are kept.
    if (found != registry.notifiers.end() && found->second == this) {
      registry.notifiers.erase(found);
    }
  }
}

void CleanupNotifier::RegisterOwner(const void* owner) {
  NotifierRegistry& registry = Registry();
  MutexLock registry_lock(registry.mutex);
  MutexLock lock(mutex_);
  registry.notifiers[owner] = this;
  if (std::find(owners_.begin(), owners_.end(), owner) == owners_.end()) {
    owners_.push_back(owner);
  }
}

CleanupNotifier* CleanupNotifier::FindByOwner(const void* owner) {
  NotifierRegistry& registry = Registry();
  MutexLock registry_lock(registry.mutex);
  const auto found = registry.notifiers.find(owner);
  return found != registry.notifiers.end() ? found->second : nullptr;
}

}  // namespace firebase
