// The engine instance, its messenger, and its role as plugin registry.

#ifndef ENGINE_CLIENT_FLUTTER_ENGINE_H_
#define ENGINE_CLIENT_FLUTTER_ENGINE_H_

#include <functional>
#include <memory>
#include <string>

#include "engine_client/binary_messenger.h"
#include "engine_client/binary_messenger_impl.h"
#include "engine_client/engine_project.h"
#include "engine_client/flutter_windows.h"
#include "engine_client/plugin_registry.h"

namespace flutter {

// Owns the engine instance until HandOverEngine, and owns the messenger over
// it. The messenger is destroyed after the engine instance it wraps.
// Threading: platform thread only.
class FlutterEngine : public PluginRegistry {
 public:
  // Creates the engine from `project`. The handle may be absent when the
  // engine refused to start; the view controller then fails to start.
  explicit FlutterEngine(const EngineProject& project);
  ~FlutterEngine() override;

  FlutterEngine(const FlutterEngine&) = delete;
  FlutterEngine& operator=(const FlutterEngine&) = delete;

  FlutterDesktopPluginRegistrarRef GetRegistrarForPlugin(
      const std::string& plugin_name) override;

  BinaryMessenger* GetMessenger() { return messenger_.get(); }

  // Without an engine (it refused to start) prints one line and does
  // nothing, as GetRegistrarForPlugin does.
  void ReloadSystemFonts();

  // Runs `callback` once, after the next rendered frame, on the platform
  // thread. Replaces (and destroys unrun) any pending callback. Without an
  // engine prints one line and drops `callback`.
  void SetNextFrameCallback(std::function<void()> callback);

  // Gives up ownership of the engine instance, which from now on belongs to
  // the caller; this object keeps using the handle.
  FlutterDesktopEngineRef HandOverEngine();

 private:
  static void OnNextFrame(void* user_data);

  FlutterDesktopEngineRef engine_ = nullptr;
  std::unique_ptr<BinaryMessengerImpl> messenger_;
  bool owns_engine_ = true;
  std::function<void()> next_frame_callback_;
};

}  // namespace flutter

#endif  // ENGINE_CLIENT_FLUTTER_ENGINE_H_
