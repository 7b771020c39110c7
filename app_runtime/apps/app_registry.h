// The process-wide registry of apps.
//
// One entry per app name, in byte-wise order of names, each holding the app,
// its clean-up notifier and its logger (whose parent is the system logger and
// whose level is kLogLevelVerbose, so it passes on every message the global
// threshold lets through). The registry is created on first use and never
// destroyed; it owns its apps, so they live until the process ends.
//
// Thread safety: every function may be called from any thread. Each takes
// RegistryMutex() (the recursive lock shared with the library registry) for
// its own duration.

#ifndef APP_RUNTIME_APPS_APP_REGISTRY_H_
#define APP_RUNTIME_APPS_APP_REGISTRY_H_

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app_runtime/apps/app.h"
#include "app_runtime/logging/log.h"

namespace firebase {

// Enters `app` under its name and returns it, or returns null after a
// LogAssert("!existing_app") (fatal with the default log sink) when an app of
// that name is already registered; the check and the entry are made under one
// hold of the registry lock, so a registered app is never replaced.
// `init_results` (the app's own results) is emptied: no module registers an
// app-creation initialiser in this runtime. Adds one reference to the callback
// module per app added. REQUIRES: app != nullptr, init_results != nullptr.
App* AddApp(std::unique_ptr<App> app, std::map<std::string, int>* init_results);

// The app named exactly `name`, or null.
App* FindAppByName(std::string_view name);

// The logger of the app named exactly `name`, or null. It lives as long as
// the app.
Logger* FindAppLoggerByName(std::string_view name);

// Every registered app in byte-wise order of names, except that the app named
// kDefaultAppName, if any, comes last. Empty before the first app is added.
std::vector<App*> GetAllApps();

}  // namespace firebase

#endif  // APP_RUNTIME_APPS_APP_REGISTRY_H_
