// The stand-in engine's in-process control interface for unit tests: play the
// Dart side of an engine, pump the platform thread, and read what the Dart
// side has seen. Exported by the stand-in flutter_windows.dll beside the
// engine functions; the product never calls it.
//
// Journals are reference counted and outlive their engine while held, so that
// a test can read what happened during and after the engine's destruction.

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

typedef struct StandInJournal* StandInJournalRef;

// ---- The Dart side (any thread) --------------------------------------------

// Sends a message from the Dart side on `channel`; it reaches the host's
// handler on the platform thread, or is answered empty by the engine when the
// channel has no handler. `id` names the message in the journal. An absent
// `bytes` is delivered as an absent pointer. False when the engine is absent
// or shutting down, the channel is absent, or `bytes` is absent with a nonzero
// `size`.
STAND_IN_EXPORT bool StandInDeliverMessage(FlutterDesktopEngineRef engine,
                                           int64_t id, const char* channel,
                                           const uint8_t* bytes, size_t size);

// Answers the host message `host_message_id` (see the journal); the host's
// reply function runs on the platform thread. False when no reply is awaited
// under that id.
STAND_IN_EXPORT bool StandInReplyToHostMessage(FlutterDesktopEngineRef engine,
                                               int64_t host_message_id,
                                               const uint8_t* bytes,
                                               size_t size);

// ---- The platform thread ---------------------------------------------------

typedef bool (*StandInCondition)(void* context);

// Runs the calling thread's message loop until `done` (asked before each wait)
// returns true, or `timeout_ms` milliseconds pass. Returns whether `done` held.
// With no `done`, dispatches the messages already queued and returns true. A
// quit message ends the pump early (false) and is posted again for the caller.
STAND_IN_EXPORT bool StandInPumpUntil(StandInCondition done, void* context,
                                      uint32_t timeout_ms);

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

typedef struct {
  int64_t frames;        // frames rendered into the view
  int64_t font_reloads;  // FlutterDesktopEngineReloadSystemFonts calls
  int64_t textures;      // textures registered and not unregistered
  int64_t registrars;    // registrars alive
} StandInCounters;

// False for an absent engine. Any thread.
STAND_IN_EXPORT bool StandInEngineGetCounters(FlutterDesktopEngineRef engine,
                                              StandInCounters* counters);

// Platform thread. The engine's top-level window hook consumes the next
// message `message` it sees, answering `result`. False for an absent engine.
STAND_IN_EXPORT bool StandInEngineConsumeNextMessage(
    FlutterDesktopEngineRef engine, UINT message, LRESULT result);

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

// ---- The journal (any thread) ----------------------------------------------

// A new reference to the engine's journal, or none for an absent engine.
STAND_IN_EXPORT StandInJournalRef
StandInEngineGetJournal(FlutterDesktopEngineRef engine);
STAND_IN_EXPORT void StandInJournalRelease(StandInJournalRef journal);

typedef enum {
  kStandInNoSuchMessage = 0,
  kStandInResponsePending = 1,
  kStandInResponseAnswered = 2,
  kStandInResponseUnhandled = 3,
} StandInResponseState;

// Visitors are called after the journal's lock is released, with data valid
// for the call only.
typedef void (*StandInBytesVisitor)(void* context, const uint8_t* bytes,
                                    size_t size);
typedef void (*StandInTextVisitor)(void* context, const char* text);
typedef void (*StandInEventVisitor)(void* context, const char* name,
                                    const char* detail);
typedef void (*StandInIdVisitor)(void* context, int64_t id);

typedef struct {
  int64_t id;  // chosen by the engine, unique per engine, from 1
  const char* channel;
  const uint8_t* bytes;  // absent when the host sent an absent pointer
  size_t size;
  bool expects_reply;
  bool answered;  // a reply was delivered to the host
} StandInHostMessage;
typedef void (*StandInHostMessageVisitor)(void* context,
                                          const StandInHostMessage* message);

// The state of the latest Dart-side message `id`. When answered, `visit` (may
// be none) receives the host's response bytes (an absent pointer when the host
// answered with one).
STAND_IN_EXPORT StandInResponseState
StandInJournalGetResponse(StandInJournalRef journal, int64_t id,
                          StandInBytesVisitor visit, void* context);

// The messages the host sent to the Dart side, oldest first.
STAND_IN_EXPORT void StandInJournalVisitHostMessages(
    StandInJournalRef journal, StandInHostMessageVisitor visit, void* context);

// The channels with a host handler, sorted.
STAND_IN_EXPORT void StandInJournalVisitChannels(StandInJournalRef journal,
                                                 StandInTextVisitor visit,
                                                 void* context);

// The engine's events in order: "registrar" (detail: the plugin name),
// "handler_set" and "handler_cleared" (detail: the channel), "view_created"
// (detail: WIDTHxHEIGHT), "first_frame", "window_shown", "engine_destroyed",
// and the diagnostics "duplicate_response" (a second response to one
// message), "response_dropped" (a response after the engine's destruction),
// "send_refused" (a host send after it) and "taken_over_engine_refused"
// (detail: the function; destroying, or creating a second view controller
// for, an engine that a view controller owns).
STAND_IN_EXPORT void StandInJournalVisitEvents(StandInJournalRef journal,
                                               StandInEventVisitor visit,
                                               void* context);

// The entrypoint arguments as the engine received them: `visit` gets each in
// order, `*present` (may be none) whether the argument array pointer was
// present. Returns the count.
STAND_IN_EXPORT int32_t StandInJournalGetArguments(StandInJournalRef journal,
                                                   bool* present,
                                                   StandInTextVisitor visit,
                                                   void* context);

// The ids of the Dart-side messages that the host never answered, recorded at
// the engine's destruction.
STAND_IN_EXPORT void StandInJournalVisitUnanswered(StandInJournalRef journal,
                                                   StandInIdVisitor visit,
                                                   void* context);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // STAND_IN_ENGINE_STAND_IN_CONTROL_H_
