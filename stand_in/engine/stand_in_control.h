// The stand-in engine's in-process interface for unit tests, exported by the
// stand-in flutter_windows.dll beside the engine functions; the product never
// calls it.
//
// A test plays the Dart side in the peer protocol's own words
// (stand_in/protocol/peer_protocol.h), as a peer process does over its
// connection: it hands the engine the peer's lines (StandInEngineTakeLine)
// and collects the engine's lines through the process's line sink
// (StandInSetLineSink). An engine created with "--peer=HOST:PORT" talks to
// its peer only. Beside that, a few facts that the protocol does not carry.

#ifndef STAND_IN_ENGINE_STAND_IN_CONTROL_H_
#define STAND_IN_ENGINE_STAND_IN_CONTROL_H_

#include <stddef.h>
#include <stdint.h>

#include "engine_client/flutter_windows.h"

#ifdef FLUTTER_ENGINE_IMPLEMENTATION
#define STAND_IN_EXPORT __declspec(dllexport)
#else
#define STAND_IN_EXPORT __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

// ---- The Dart side, in the peer protocol (any thread) ----------------------

// Receives one line of `engine` for the Dart side: `size` bytes of UTF-8, the
// '\n' at the end included, valid for the call only. Called from any thread,
// one line at a time; it must not set the sink itself.
typedef void (*StandInLineSink)(void* context, FlutterDesktopEngineRef engine,
                                const char* line, size_t size);

// Sets the sink that takes the lines of every engine without a peer, from the
// next line on (none: the lines are dropped). Once it returns, the previous
// sink is called no more.
STAND_IN_EXPORT void StandInSetLineSink(StandInLineSink sink, void* context);

// Takes one line of the Dart side (`size` bytes, without its '\n') as the
// engine takes a line from its peer: a "send" reaches the host's handler on
// the platform thread, a "reply" the host's reply function; "info",
// "window_message" and "close" run on the platform thread. What the engine
// answers, an "error" line included, goes to its sink. False for an absent
// engine.
STAND_IN_EXPORT bool StandInEngineTakeLine(FlutterDesktopEngineRef engine,
                                           const char* line, size_t size);

// ---- The engine -------------------------------------------------------------

// The most recently created engine of the process that is still alive, or
// none. Any thread. For tests that create engines through a client layer
// that keeps the handle to itself.
STAND_IN_EXPORT FlutterDesktopEngineRef StandInGetLatestEngine(void);

// How many times FlutterDesktopEngineDestroy has been called in this process,
// whatever the handle (absent ones included). Any thread.
STAND_IN_EXPORT uint64_t StandInEngineDestroyCallCount(void);

// How many times an engine function that takes an engine handle has been
// called with an absent one in this process. Any thread.
STAND_IN_EXPORT uint64_t StandInAbsentEngineCallCount(void);

// Whether the engine was given an argument array pointer (the "hello" line
// has only the arguments). False for an absent engine. Any thread.
STAND_IN_EXPORT bool StandInEngineArgumentArrayPresent(
    FlutterDesktopEngineRef engine);

// Platform thread. Calls the registrar's destruction handler with its handle
// as the engine's end would, and forgets the handler; the registrar itself
// stays valid until the engine ends. False for an absent registrar or one
// without a handler.
STAND_IN_EXPORT bool StandInRegistrarRunDestructionHandler(
    FlutterDesktopPluginRegistrarRef registrar);

// Platform thread. The plugin name `registrar` was created for, which the
// registrar keeps as long as it lives; none for an absent registrar. The
// stand-in plugins answer with it, so that a plugin handed another plugin's
// registrar says so.
STAND_IN_EXPORT const char* StandInRegistrarGetPluginName(
    FlutterDesktopPluginRegistrarRef registrar);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // STAND_IN_ENGINE_STAND_IN_CONTROL_H_
