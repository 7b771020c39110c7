// Hands out the engine's registrar handle for a plugin name.

#ifndef ENGINE_CLIENT_PLUGIN_REGISTRY_H_
#define ENGINE_CLIENT_PLUGIN_REGISTRY_H_

#include <string>

#include "engine_client/flutter_windows.h"

namespace flutter {

class PluginRegistry {
 public:
  virtual ~PluginRegistry() = default;

  // The engine's registrar for `plugin_name`, or none. The handle belongs to
  // the engine and lives until the engine destroys it.
  virtual FlutterDesktopPluginRegistrarRef GetRegistrarForPlugin(
      const std::string& plugin_name) = 0;
};

}  // namespace flutter

#endif  // ENGINE_CLIENT_PLUGIN_REGISTRY_H_
