// The fixed table of the 27 native plugins the application relies on, and
// the routine that registers them with an engine.

#ifndef HOST_PLUGIN_TABLE_H_
#define HOST_PLUGIN_TABLE_H_

#include <cstddef>

#include "engine_client/flutter_windows.h"
#include "engine_client/plugin_registry.h"

// Every plugin's entry: takes the engine's registrar handle for the plugin
// (none when the engine gave none) and returns nothing.
using PluginRegisterFunction = void (*)(FlutterDesktopPluginRegistrarRef);

struct PluginTableRow {
  const char* registrar_name;  // ASCII, passed to the engine
  PluginRegisterFunction register_with_registrar;
};

// The rows in call order (alphabetical by registrar name).
extern const PluginTableRow kPluginTable[];
extern const size_t kPluginTableSize;

// Asks `registry` for each row's registrar, in row order, and calls the row's
// registration function with it. Nothing is checked in between. Called once
// per engine, right after its view was created. Platform thread only.
void RegisterPlugins(flutter::PluginRegistry* registry);

#endif  // HOST_PLUGIN_TABLE_H_
