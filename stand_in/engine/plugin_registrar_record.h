// The record behind a FlutterDesktopPluginRegistrarRef: one per plugin name
// and engine, created on the first request for the name and destroyed by the
// engine when it ends, after its destruction handler has been called.
//
// The registrar hands out its engine's messenger, texture registrar and view
// (none while the engine has no view). Platform thread only.

#ifndef STAND_IN_ENGINE_PLUGIN_REGISTRAR_RECORD_H_
#define STAND_IN_ENGINE_PLUGIN_REGISTRAR_RECORD_H_

#include <string>
#include <utility>

#include "engine_client/flutter_windows.h"

namespace stand_in {
class StandInEngine;
}  // namespace stand_in

struct FlutterDesktopPluginRegistrar {
  FlutterDesktopPluginRegistrar(stand_in::StandInEngine* owner,
                                std::string name)
      : engine(owner), plugin_name(std::move(name)) {}

  FlutterDesktopPluginRegistrar(const FlutterDesktopPluginRegistrar&) = delete;
  FlutterDesktopPluginRegistrar& operator=(
      const FlutterDesktopPluginRegistrar&) = delete;

  stand_in::StandInEngine* const engine;  // the owner
  const std::string plugin_name;
  // Called with this registrar's handle when the engine destroys it; none
  // until the host sets one.
  FlutterDesktopOnPluginRegistrarDestroyed destruction_handler = nullptr;
};

#endif  // STAND_IN_ENGINE_PLUGIN_REGISTRAR_RECORD_H_
