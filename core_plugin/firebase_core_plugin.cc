/*
 * Connects the plugin's message interfaces to the app registry: requests come in as message types,
 * are turned into registry options, and the resulting apps are turned back into responses.
 * Registration creates one plugin object, which serves both host interfaces and is then handed to
 * the registrar. Strings are cut at their first zero byte on the way in and on the way out, so
 * names and options are treated alike in both directions. Each request is answered through its
 * result callback before the method returns.
 */
#include "core_plugin/firebase_core_plugin.h"

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "app_runtime/apps/app.h"
#include "app_runtime/user_agent/library_registry.h"
#include "core_plugin/firebase_core_plugin_c_api.h"

namespace firebase_core_windows {
namespace {

// The text up to its first zero byte.
std::string ZeroTerminated(const std::string& text) {
  return std::string(text.c_str());
}

// Maps the registry's convention for an unset option, an empty string, to the message type's
// absent value.
std::optional<std::string> NonEmpty(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return ZeroTerminated(text);
}

// Leaves the target as it was when the request carries no value, so an optional setting keeps its
// default.
void CopyIfPresent(const std::optional<std::string>& from, std::string* to) {
  if (from) *to = ZeroTerminated(*from);
}

// Names the required options still missing in `options`, the request's
// options after the default configuration files were applied.
std::string MissingOptionsMessage(const std::string& app_name,
                                  const firebase::AppOptions& options) {
  std::string missing;
  // Adds a separator only from the second name on: with the app ID and project ID empty, the list
  // reads "app ID, project ID".
  auto note = [&missing](const std::string& value, const char* what) {
    if (!value.empty()) return;
    if (!missing.empty()) missing += ", ";
    missing += what;
  };
  note(options.app_id, "app ID");
  note(options.api_key, "API key");
  note(options.project_id, "project ID");
  if (missing.empty()) {
    // Complete, so the registry refused for another reason.
    return "Unable to create Firebase app " + app_name + ".";
  }
  return "Unable to create Firebase app " + app_name + ": missing " + missing +
         " (set in the options, or in a google-services configuration "
         "file).";
}

}  // namespace

void FirebaseCorePlugin::RegisterWithRegistrar(
    flutter::PluginRegistrarWindows* registrar) {
  auto plugin = std::make_unique<FirebaseCorePlugin>();
  // The interfaces get the raw pointer, so this must come before the move below, which empties the
  // local owner. The object itself stays at the same address.
  FirebaseCoreHostApi::SetUp(registrar->GetMessenger(), plugin.get());
  FirebaseAppHostApi::SetUp(registrar->GetMessenger(), plugin.get());
  registrar->AddPlugin(std::move(plugin));
  firebase::RegisterLibrary(kLibraryName, kLibraryVersion);
}

// Required options are copied directly, while the optional ones go through CopyIfPresent.
firebase::AppOptions ToAppOptions(const CoreFirebaseOptions& options) {
  firebase::AppOptions app_options;
  app_options.api_key = ZeroTerminated(options.api_key());
  app_options.app_id = ZeroTerminated(options.app_id());
  CopyIfPresent(options.database_url(), &app_options.database_url);
  CopyIfPresent(options.tracking_id(), &app_options.tracking_id);
  app_options.messaging_sender_id =
      ZeroTerminated(options.messaging_sender_id());
  app_options.project_id = ZeroTerminated(options.project_id());
  CopyIfPresent(options.storage_bucket(), &app_options.storage_bucket);
  return app_options;
}

// Builds the answer from the options the app really holds, which can include values that were not
// in the request. The four required strings are passed even when empty; the database URL and
// storage bucket are left out when empty.
CoreInitializeResponse ToInitializeResponse(const firebase::App& app) {
  const firebase::AppOptions& app_options = app.options();
  CoreFirebaseOptions options(ZeroTerminated(app_options.api_key),
                              ZeroTerminated(app_options.app_id),
                              ZeroTerminated(app_options.messaging_sender_id),
                              ZeroTerminated(app_options.project_id));
  options.set_database_url(NonEmpty(app_options.database_url));
  options.set_storage_bucket(NonEmpty(app_options.storage_bucket));
  return CoreInitializeResponse(ZeroTerminated(app.name()), std::move(options),
                                flutter::ValueMap());
}

void FirebaseCorePlugin::initializeApp(
    const std::string& app_name,
    const CoreFirebaseOptions& initialize_app_request,
    ResultCallback<CoreInitializeResponse> result) {
  // Cut once here, so the registry and the error message use the same name.
  const std::string name = ZeroTerminated(app_name);
  // Receives the options as they stood after the configuration files were applied. The error
  // message is built from these and not from the request, so it does not name an option that a
  // file supplied.
  firebase::AppOptions filled;
  firebase::App* app = firebase::App::Create(
      ToAppOptions(initialize_app_request), name, &filled);
  // The null case must return here, because the success answer dereferences the app.
  if (app == nullptr) {
    result(
        FlutterError("app-not-created", MissingOptionsMessage(name, filled)));
    return;
  }
  result(ToInitializeResponse(*app));
}

void FirebaseCorePlugin::initializeCore(
    ResultCallback<flutter::ValueList> result) {
  std::vector<firebase::App*> apps = firebase::App::GetApps();
  flutter::ValueList responses;
  responses.reserve(apps.size());
  for (const firebase::App* app : apps) {
    // Each response is wrapped in a CustomValue, since a ValueList holds generic encodable values
    // and not plugin types. With no apps the answer is an empty list, not an error.
    responses.emplace_back(flutter::CustomValue(ToInitializeResponse(*app)));
  }
  result(std::move(responses));
}

void FirebaseCorePlugin::optionsFromResource(
    ResultCallback<CoreFirebaseOptions> result) {
  // Answered rather than left pending: an unanswered request would hold the
  // engine's response handle and keep the Dart caller waiting forever.
  result(FlutterError("options-from-resource-unavailable",
                      "Options resources are not available on this platform."));
}

void FirebaseCorePlugin::setAutomaticDataCollectionEnabled(
    const std::string& app_name, bool /*enabled*/, VoidResultCallback result) {
  firebase::App::GetInstance(ZeroTerminated(app_name));
  result(std::nullopt);
}

void FirebaseCorePlugin::setAutomaticResourceManagementEnabled(
    const std::string& app_name, bool /*enabled*/, VoidResultCallback result) {
  firebase::App::GetInstance(ZeroTerminated(app_name));
  result(std::nullopt);
}

void FirebaseCorePlugin::delete_(const std::string& app_name,
                                 VoidResultCallback result) {
  firebase::App::GetInstance(ZeroTerminated(app_name));
  result(std::nullopt);
}

}  // namespace firebase_core_windows

// The C entry point for the host program, which holds only the opaque registrar reference. The
// reference is exchanged for the C++ registrar before the plugin is registered.
void FirebaseCorePluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar) {
  if (registrar == nullptr) {
    // The engine was not running; there is no messenger to serve.
    std::fprintf(stderr, "FirebaseCorePlugin: no plugin registrar.\n");
    return;
  }
  firebase_core_windows::FirebaseCorePlugin::RegisterWithRegistrar(
      flutter::RegistrarTable::GetInstance().GetRegistrar(registrar));
}
