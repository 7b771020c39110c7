// What a plugin built into the host receives: a messenger for its channels, a
// texture registrar and the view, and an owner that keeps the plugin alive for
// as long as the engine keeps the registrar.

#ifndef ENGINE_CLIENT_PLUGIN_REGISTRAR_H_
#define ENGINE_CLIENT_PLUGIN_REGISTRAR_H_

#include <map>
#include <memory>
#include <set>

#include "engine_client/binary_messenger.h"
#include "engine_client/binary_messenger_impl.h"
#include "engine_client/flutter_view.h"
#include "engine_client/flutter_windows.h"
#include "engine_client/texture_registrar.h"

namespace flutter {

class Plugin {
 public:
  virtual ~Plugin() = default;
};

// Wraps one engine registrar handle (not owned). Owns its messenger, its
// texture registrar and its plugins; plugins are destroyed first, while their
// messenger still exists. Threading: platform thread only.
class PluginRegistrar {
 public:
  explicit PluginRegistrar(FlutterDesktopPluginRegistrarRef registrar);
  virtual ~PluginRegistrar();

  PluginRegistrar(const PluginRegistrar&) = delete;
  PluginRegistrar& operator=(const PluginRegistrar&) = delete;

  BinaryMessenger* GetMessenger() const { return messenger_.get(); }
  TextureRegistrar* GetTextureRegistrar() const {
    return texture_registrar_.get();
  }

  // Keeps `plugin` until ClearPlugins or this registrar's destruction.
  void AddPlugin(std::unique_ptr<Plugin> plugin);

  void ClearPlugins();

 protected:
  FlutterDesktopPluginRegistrarRef registrar() const { return registrar_; }

 private:
  const FlutterDesktopPluginRegistrarRef registrar_;
  std::unique_ptr<BinaryMessengerImpl> messenger_;
  std::unique_ptr<TextureRegistrarImpl> texture_registrar_;
  std::set<std::unique_ptr<Plugin>> plugins_;
};

class PluginRegistrarWindows : public PluginRegistrar {
 public:
  explicit PluginRegistrarWindows(FlutterDesktopPluginRegistrarRef registrar);
  ~PluginRegistrarWindows() override;

  // None when the engine has no view for this registrar.
  FlutterView* GetView() const { return view_.get(); }

 private:
  std::unique_ptr<FlutterView> view_;
};

// The process-wide map from engine registrar handles to registrar objects.
// Created on first use and never destroyed; an entry lives until the engine
// destroys its registrar. Threading: platform thread only.
class RegistrarTable {
 public:
  static RegistrarTable& GetInstance();

  // The registrar object for `registrar`, created on first request. Sets the
  // engine's destruction handler on every call.
  PluginRegistrarWindows* GetRegistrar(
      FlutterDesktopPluginRegistrarRef registrar);

 private:
  RegistrarTable() = default;

  static void OnRegistrarDestroyed(FlutterDesktopPluginRegistrarRef registrar);

  std::map<FlutterDesktopPluginRegistrarRef,
           std::unique_ptr<PluginRegistrarWindows>>
      registrars_;
};

}  // namespace flutter

#endif  // ENGINE_CLIENT_PLUGIN_REGISTRAR_H_
