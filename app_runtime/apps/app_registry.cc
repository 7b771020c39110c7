#include "app_runtime/apps/app_registry.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>

#include "app_runtime/apps/cleanup_notifier.h"
#include "app_runtime/sync/mutex.h"
#include "app_runtime/sync/registry_mutex.h"
#include "app_runtime/threads/callback.h"
#include "base/no_destructor.h"

namespace firebase {
namespace {

// Characters of an API key that the debug line shows, and the shortest key
// (in characters) that shows any: shorter keys show only the mask, so at most
// half of any key is ever written.
constexpr std::size_t kApiKeyShownCharacters = 4;
constexpr std::size_t kApiKeyShortestShown = 2 * kApiKeyShownCharacters + 1;
constexpr char kApiKeyMask[] = "...";

// The API key as the debug line shows it: empty when empty, else the mask
// followed by the key's last four characters when it has at least
// kApiKeyShortestShown of them, else the mask alone. Characters are UTF-8
// sequences, so a shown tail never starts inside one.
std::string MaskApiKey(std::string_view key) {
  if (key.empty()) return std::string();
  std::size_t characters = 0;
  std::size_t tail_start = key.size();
  for (std::size_t i = key.size(); i > 0; --i) {
    if ((static_cast<unsigned char>(key[i - 1]) & 0xC0) == 0x80) continue;
    ++characters;
    if (characters == kApiKeyShownCharacters) tail_start = i - 1;
  }
  std::string masked = kApiKeyMask;
  if (characters >= kApiKeyShortestShown) masked += key.substr(tail_start);
  return masked;
}

// The registry's entry for one app.
struct AppData {
  explicit AppData(std::unique_ptr<App> registered)
      : app(std::move(registered)) {
    cleanup_notifier.RegisterOwner(app.get());
  }

  const std::unique_ptr<App> app;
  CleanupNotifier cleanup_notifier;
  Logger logger{&GetSystemLogger(), kLogLevelVerbose};
};

struct AppRegistry {
  // Guarded by RegistryMutex().
  std::map<std::string, std::unique_ptr<AppData>, std::less<>> apps;
  // Written under RegistryMutex(); read without it by GetAllApps.
  std::atomic<App*> default_app{nullptr};
};

// Created on first use and never destroyed: apps live until the process ends.
AppRegistry& Registry() {
  static base::NoDestructor<AppRegistry> registry;
  return *registry;
}

// Identity number of an app in log lines: the low 32 bits of its address.
unsigned int AppIdentity(const App* app) {
  return static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(app) &
                                   0xFFFFFFFFu);
}

// Enters `app`, which no entry names yet, and runs what follows an entry.
// REQUIRES: RegistryMutex() held.
App* EnterApp(AppRegistry& registry, std::unique_ptr<App> app,
              std::map<std::string, int>* init_results) {
  App* const added = app.get();
  registry.apps.emplace(added->name(),
                        std::make_unique<AppData>(std::move(app)));
  // Only once its entry holds it: a failed entry (out of memory) has dropped
  // the app again, and GetAllApps reads this without the lock.
  if (added->name() == kDefaultAppName) registry.default_app.store(added);

  const AppOptions& options = added->options();
  LogDebug(
      "Added app name=%s: options, api_key=%s, app_id=%s, database_url=%s, "
      "messaging_sender_id=%s, storage_bucket=%s, project_id=%s (0x%08x)",
      added->name().c_str(), MaskApiKey(options.api_key).c_str(),
      options.app_id.c_str(), options.database_url.c_str(),
      options.messaging_sender_id.c_str(), options.storage_bucket.c_str(),
      options.project_id.c_str(), AppIdentity(added));

  callback::InitializeCallbacks();
  // The app-creation notifications: no module registers an initialiser in
  // this runtime, so the results stay empty.
  init_results->clear();
  return added;
}

}  // namespace

App* AddApp(std::unique_ptr<App> app,
            std::map<std::string, int>* init_results) {
  AppRegistry& registry = Registry();
  {
    // The check and the entry under one hold: of two creations of one name
    // that overlap, the later one always finds the earlier app here and
    // never replaces it while its creator still uses it.
    MutexLock lock(RegistryMutex());
    if (registry.apps.find(app->name()) == registry.apps.end()) {
      return EnterApp(registry, std::move(app), init_results);
    }
  }
  LogAssert("!existing_app");
  return nullptr;
}

App* FindAppByName(std::string_view name) {
  AppRegistry& registry = Registry();
  MutexLock lock(RegistryMutex());
  const auto found = registry.apps.find(name);
  return found != registry.apps.end() ? found->second->app.get() : nullptr;
}

Logger* FindAppLoggerByName(std::string_view name) {
  AppRegistry& registry = Registry();
  MutexLock lock(RegistryMutex());
  const auto found = registry.apps.find(name);
  return found != registry.apps.end() ? &found->second->logger : nullptr;
}

std::vector<App*> GetAllApps() {
  AppRegistry& registry = Registry();
  App* const default_app = registry.default_app.load();
  std::vector<App*> apps;
  MutexLock lock(RegistryMutex());
  apps.reserve(registry.apps.size());
  for (const auto& [name, data] : registry.apps) {
    if (data->app.get() != default_app) apps.push_back(data->app.get());
  }
  if (default_app != nullptr) apps.push_back(default_app);
  return apps;
}

}  // namespace firebase
