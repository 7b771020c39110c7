/*
 * Bridges C calls from tests to the engine's C++ objects. The handles are engine and registrar
 * pointers in opaque form, so each function that takes one checks it for null before use. Taking a
 * line and running a destruction handler happen inside a guard, so that no exception crosses the C
 * boundary.
 */
#include "stand_in/engine/stand_in_control.h"

#include <string_view>

#include "base/boundary.h"
#include "stand_in/engine/engine_sink.h"
#include "stand_in/engine/plugin_registrar_record.h"
#include "stand_in/engine/stand_in_engine.h"

namespace {

// Casts without a check, so callers test for null first.
stand_in::StandInEngine* EngineOf(FlutterDesktopEngineRef engine) {
  return reinterpret_cast<stand_in::StandInEngine*>(engine);
}

}  // namespace

extern "C" {

STAND_IN_EXPORT void StandInSetLineSink(StandInLineSink sink, void* context) {
  stand_in::SetProcessLineSink(sink, context);
}

STAND_IN_EXPORT bool StandInEngineTakeLine(FlutterDesktopEngineRef engine,
                                           const char* line, size_t size) {
  // A null line is accepted with size 0 and read as an empty line.
  if (engine == nullptr || (line == nullptr && size != 0)) return false;
  return base::GuardedCall(
      false,
      [&] {
        EngineOf(engine)->TakeLine(std::string_view(line, size));
        // True says that TakeLine returned, not that the engine accepted the line.
        return true;
      },
      "stand-in control: %s", "StandInEngineTakeLine");
}

STAND_IN_EXPORT FlutterDesktopEngineRef StandInGetLatestEngine(void) {
  return reinterpret_cast<FlutterDesktopEngineRef>(
      stand_in::StandInEngine::Latest());
}

STAND_IN_EXPORT uint64_t StandInEngineDestroyCallCount(void) {
  return stand_in::EngineDestroyCalls();
}

STAND_IN_EXPORT uint64_t StandInAbsentEngineCallCount(void) {
  return stand_in::AbsentEngineCalls();
}

STAND_IN_EXPORT bool StandInEngineArgumentArrayPresent(
    FlutterDesktopEngineRef engine) {
  return engine != nullptr &&
         EngineOf(engine)->start_parameters().arguments_present;
}

STAND_IN_EXPORT bool StandInRegistrarRunDestructionHandler(
    FlutterDesktopPluginRegistrarRef registrar) {
  if (registrar == nullptr || registrar->destruction_handler == nullptr) {
    return false;
  }
  const FlutterDesktopOnPluginRegistrarDestroyed handler =
      registrar->destruction_handler;
  // Cleared before the call, so a repeated or nested call finds no handler and returns false; the
  // copy above keeps it callable.
  registrar->destruction_handler = nullptr;
  base::GuardedRun([&] { handler(registrar); }, "stand-in control: %s",
                   "StandInRegistrarRunDestructionHandler");
  return true;
}

STAND_IN_EXPORT const char* StandInRegistrarGetPluginName(
    FlutterDesktopPluginRegistrarRef registrar) {
  return registrar == nullptr ? nullptr : registrar->plugin_name.c_str();
}

}  // extern "C"
