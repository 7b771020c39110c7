// The plugin built into the host that answers the firebase_core channels from
// the in-process app runtime.

#ifndef CORE_PLUGIN_FIREBASE_CORE_PLUGIN_H_
#define CORE_PLUGIN_FIREBASE_CORE_PLUGIN_H_

#include <string>

#include "app_runtime/config/app_options.h"
#include "core_plugin/host_api.h"
#include "core_plugin/messages.h"
#include "engine_client/plugin_registrar.h"

namespace firebase {
class App;
}  // namespace firebase

namespace firebase_core_windows {

// Implements both host interfaces over the app registry. Holds no state of
// its own. Owned by its registrar, which keeps it until the engine ends.
// Threading: every operation runs on the platform thread and answers before
// it returns.
class FirebaseCorePlugin : public flutter::Plugin,
                           public FirebaseCoreHostApi,
                           public FirebaseAppHostApi {
 public:
  static constexpr char kLibraryName[] = "flutter-fire-core";
  static constexpr char kLibraryVersion[] = "3.15.2";

  // Creates the plugin, installs its six channels on the registrar's
  // messenger, hands it to the registrar and enters the plugin's library in
  // the library registry.
  static void RegisterWithRegistrar(flutter::PluginRegistrarWindows* registrar);

  FirebaseCorePlugin() = default;
  ~FirebaseCorePlugin() override = default;

  // FirebaseCoreHostApi.
  void initializeApp(const std::string& app_name,
                     const CoreFirebaseOptions& initialize_app_request,
                     ResultCallback<CoreInitializeResponse> result) override;
  void initializeCore(ResultCallback<flutter::ValueList> result) override;
  void optionsFromResource(ResultCallback<CoreFirebaseOptions> result) override;

  // FirebaseAppHostApi. Accepted without effect on this platform.
  void setAutomaticDataCollectionEnabled(const std::string& app_name,
                                         bool enabled,
                                         VoidResultCallback result) override;
  void setAutomaticResourceManagementEnabled(
      const std::string& app_name, bool enabled,
      VoidResultCallback result) override;
  void delete_(const std::string& app_name, VoidResultCallback result) override;
};

// Conversions between the message form and the runtime's options. Texts pass
// as zero-terminated text: each copy ends at the first zero byte.
firebase::AppOptions ToAppOptions(const CoreFirebaseOptions& options);
CoreInitializeResponse ToInitializeResponse(const firebase::App& app);

}  // namespace firebase_core_windows

#endif  // CORE_PLUGIN_FIREBASE_CORE_PLUGIN_H_
