/*
 * Starts an engine instance from an EngineProject and passes registrar, font and next-frame
 * requests on to it through the C interface. The constructor settles whether engine_ is null, and
 * the requests test that handle before they reach the engine. HandOverEngine changes only who
 * destroys the instance; requests go on through the same handle. Frame notices return through the
 * static OnNextFrame, which recovers the object from its user data pointer.
 */
#include "engine_client/flutter_engine.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "base/boundary.h"

namespace flutter {

FlutterEngine::FlutterEngine(const EngineProject& project) {
  const std::vector<std::string>& arguments =
      project.dart_entrypoint_arguments();
  // The pointers borrow the project's strings, so neither the project nor this vector may change
  // before FlutterDesktopEngineCreate returns.
  std::vector<const char*> argv;
  argv.reserve(arguments.size());
  for (const std::string& argument : arguments) {
    argv.push_back(argument.c_str());
  }

  FlutterDesktopEngineProperties properties = {};
  properties.assets_path = project.assets_path().c_str();
  properties.icu_data_path = project.icu_data_path().c_str();
  properties.aot_library_path = project.aot_library_path().c_str();
  properties.dart_entrypoint = project.dart_entrypoint().c_str();
  properties.dart_entrypoint_argc = static_cast<int32_t>(argv.size());
  // data() of an empty vector may be non-null, so the absent array is passed as an explicit null.
  properties.dart_entrypoint_argv = argv.empty() ? nullptr : argv.data();
  for (int i = 0; i < 3; ++i) {
    properties.engine_settings[i] = project.engine_settings()[i];
  }

  engine_ = FlutterDesktopEngineCreate(&properties);
  // A refused engine has no messenger to ask for; the messenger then serves
  // nothing and the view controller reports the failed start.
  messenger_ = std::make_unique<BinaryMessengerImpl>(
      engine_ ? FlutterDesktopEngineGetMessenger(engine_) : nullptr);
}

FlutterEngine::~FlutterEngine() {
  // After HandOverEngine the instance belongs to the caller, and destroying it here as well would
  // end it twice.
  if (engine_ && owns_engine_) {
    FlutterDesktopEngineDestroy(engine_);
  }
  engine_ = nullptr;
  next_frame_callback_ = nullptr;
  messenger_.reset();
}

FlutterDesktopPluginRegistrarRef FlutterEngine::GetRegistrarForPlugin(
    const std::string& plugin_name) {
  if (!engine_) {
    std::fprintf(stderr,
                 "Cannot get plugin registrar on an engine that isn't "
                 "running; call Run first.\n");
    return nullptr;
  }
  return FlutterDesktopEngineGetPluginRegistrar(engine_, plugin_name.c_str());
}

void FlutterEngine::ReloadSystemFonts() {
  if (!engine_) {
    std::fprintf(stderr,
                 "Cannot reload system fonts on an engine that isn't "
                 "running.\n");
    return;
  }
  FlutterDesktopEngineReloadSystemFonts(engine_);
}

void FlutterEngine::SetNextFrameCallback(std::function<void()> callback) {
  if (!engine_) {
    std::fprintf(stderr,
                 "Cannot set a next-frame callback on an engine that isn't "
                 "running.\n");
    return;
  }
  next_frame_callback_ = std::move(callback);
  FlutterDesktopEngineSetNextFrameCallback(engine_, &FlutterEngine::OnNextFrame,
                                           this);
}

FlutterDesktopEngineRef FlutterEngine::HandOverEngine() {
  owns_engine_ = false;
  return engine_;
}

void FlutterEngine::OnNextFrame(void* user_data) {
  auto* self = static_cast<FlutterEngine*>(user_data);
  if (!self->next_frame_callback_) {
    return;
  }
  // Taken out first, so that a callback that sets a new one keeps it.
  std::function<void()> callback = std::move(self->next_frame_callback_);
  // A moved-from std::function may still hold a target; clearing it makes the empty test above
  // reliable for a later call.
  self->next_frame_callback_ = nullptr;
  base::GuardedRun(callback, "Next-frame callback");
}

}  // namespace flutter
