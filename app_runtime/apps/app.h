// A named Firebase app: a set of options and the per-app services hung on
// them (its logger and its heartbeat bookkeeping).
//
// Apps are made by App::Create and kept in the process-wide app registry
// (app_registry.h), which owns them; nothing removes or destroys an app, so
// every App* stays valid until the process ends. An app's name and options
// never change after creation.
//
// Thread safety: every function may be called from any thread. Create checks
// for an existing app and registers the new one under separate holds of the
// registry lock, so of overlapping creations of one name one creates the app
// and each other one either returns that app (as for any existing name) or,
// when it passed the first check too early, returns null after
// LogAssert("!existing_app"), which ends the process with the default log
// sink. A registered app is never replaced.

#ifndef APP_RUNTIME_APPS_APP_H_
#define APP_RUNTIME_APPS_APP_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app_runtime/config/app_options.h"

namespace firebase {

// Name of the default app, which GetApps lists last.
inline constexpr char kDefaultAppName[] = "__FIRAPP_DEFAULT";

class App {
 public:
  // Returns the app named `name`, creating it from `options` if there is
  // none. For an existing name the options are ignored and an error is
  // logged. Missing `app_id`, `api_key` or `project_id` are filled from the
  // default configuration files in the current directory; when one stays
  // empty, nothing is created and null is returned. A new app records
  // today's heartbeat in the background.
  static App* Create(const AppOptions& options, const std::string& name);
  // As above; when `filled_options` is not null and no app of that name
  // existed yet, it receives the options as they stood after the default
  // configuration files were applied (the given options themselves when all
  // three required fields were set), so that a caller can tell what was
  // still missing when null is returned.
  static App* Create(const AppOptions& options, const std::string& name,
                     AppOptions* filled_options);

  // The app named exactly `name` (byte-wise), or null.
  static App* GetInstance(const std::string& name);

  // Every app, in byte-wise order of names with the default app last.
  static std::vector<App*> GetApps();

  // Apps are destroyed only when their registration fails during Create.
  ~App();

  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const std::string& name() const { return name_; }
  // The options after missing required fields were filled from the
  // defaults.
  const AppOptions& options() const { return options_; }

 private:
  struct Internal;

  App(std::string name, AppOptions options);

  const std::string name_;
  const AppOptions options_;
  // Module name to the result of its app-creation initialiser; filled by the
  // registry when the app is added.
  std::map<std::string, int> init_results_;
  const std::unique_ptr<Internal> internal_;
};

}  // namespace firebase

#endif  // APP_RUNTIME_APPS_APP_H_
