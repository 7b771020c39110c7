#include "app_runtime/apps/app.h"

#include <string_view>
#include <utility>

#include "app_runtime/apps/app_registry.h"
#include "app_runtime/config/google_services_config.h"
#include "app_runtime/heartbeat/date_provider.h"
#include "app_runtime/heartbeat/heartbeat_controller.h"
#include "app_runtime/logging/log.h"
#include "app_runtime/sync/mutex.h"
#include "app_runtime/sync/semaphore.h"
#include "app_runtime/user_agent/library_registry.h"

namespace firebase {
namespace {

// The runtime's version text in the creation debug line.
constexpr char kRuntimeVersionText[] = "Firebase C++ SDK 12.7.0";

constexpr bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         text.substr(text.size() - suffix.size()) == suffix;
}
static_assert(EndsWith(kRuntimeVersionText, kFirebaseCppVersion));

}  // namespace

// The app's private record.
struct App::Internal {
  // Not taken by any operation of this runtime.
  Mutex mutex{kMutexModeRecursive};
  // Referred to by the heartbeat controller, so declared before it and
  // destroyed after it.
  heartbeat::DateProviderImpl date_provider;
  // Absent until App::Create stores it.
  std::shared_ptr<heartbeat::HeartbeatController> heartbeat_controller;
};

App::App(std::string name, AppOptions options)
    : name_(std::move(name)),
      options_(std::move(options)),
      internal_(std::make_unique<Internal>()) {}

App::~App() = default;

App* App::Create(const AppOptions& options, const std::string& name) {
  return Create(options, name, nullptr);
}

App* App::Create(const AppOptions& options, const std::string& name,
                 AppOptions* filled_options) {
  if (App* existing = FindAppByName(name)) {
    LogError("App %s already created, options will not be applied.",
             name.c_str());
    return existing;
  }
  LogDebug("Creating Firebase App %s for %s", name.c_str(),
           kRuntimeVersionText);
  LogDebug("Validating semaphore creation.");
  { Semaphore semaphore_check(0); }

  AppOptions filled = options;
  const bool complete = FillRequiredFromDefaults(&filled);
  if (filled_options != nullptr) *filled_options = filled;
  if (!complete) return nullptr;
  RegisterBuiltinLibraries();

  std::unique_ptr<App> created(new App(name, std::move(filled)));
  std::map<std::string, int>* const init_results = &created->init_results_;
  App* const app = AddApp(std::move(created), init_results);
  if (app == nullptr) return nullptr;

  const std::string heartbeat_id = app->options_.package_name + "." + name;
  LoggerBase* logger = FindAppLoggerByName(name);
  if (logger == nullptr) logger = &GetSystemLogger();
  Internal& internal = *app->internal_;
  internal.heartbeat_controller =
      std::make_shared<heartbeat::HeartbeatController>(heartbeat_id, *logger,
                                                       internal.date_provider);
  internal.heartbeat_controller->RecordDailyHeartbeat();
  return app;
}

App* App::GetInstance(const std::string& name) { return FindAppByName(name); }

std::vector<App*> App::GetApps() { return GetAllApps(); }

}  // namespace firebase
