// The stand-in engine's trace: when control enters and leaves the engine's
// code, for the start-up benchmark (host/startup_benchmark/), which tells
// from it how much of a program's start the engine takes and how much the
// program itself.
//
// The benchmark creates a named file mapping laid out as an EngineTraceHeader
// followed by `capacity` EngineTraceRecords, and names it in the environment
// variable kEngineTraceVariable of the programs it starts. An engine library
// loaded into such a program opens the mapping when it is initialised and
// from then on appends one record per event below, stamped with
// QueryPerformanceCounter (one clock for every process of the machine);
// records past the capacity are counted but dropped. Without the variable
// (every other run) the engine records nothing, and each event costs one
// test of a pointer.
//
// What is recorded, in the order it happens, from any thread:
//   kLoaded      the engine library was initialised by the loader;
//   kEntryPoint  the loader has initialised every library and calls the
//                program's entry point next (an APC queued when the library
//                was initialised, which the loader delivers just before);
//   kEnter/kLeave        an engine function or window procedure (`site`)
//                        begins and returns; `detail` is the window message;
//   kCallOut/kCallReturn the engine calls into the program (`site` names
//                        the callback) and the call returns.
// So on a thread, the time between a kEnter and its kLeave that is not
// between a kCallOut and its kCallReturn is spent in the engine's code.
// Each record also carries what the engine holds at that moment: the bytes
// of its live heap blocks.

#ifndef STAND_IN_ENGINE_ENGINE_TRACE_H_
#define STAND_IN_ENGINE_ENGINE_TRACE_H_

#include <cstdint>

namespace stand_in {

inline constexpr wchar_t kEngineTraceVariable[] =
    L"VELMO_STAND_IN_ENGINE_TRACE";
inline constexpr uint32_t kEngineTraceMagic = 0x54454C56;  // "VLET"

enum class TraceEvent : uint16_t {
  kLoaded,
  kEntryPoint,
  kEnter,
  kLeave,
  kCallOut,
  kCallReturn,
};

// The places where control enters the engine or leaves it for the program:
// the engine functions, the engine's window procedures, the callbacks.
#define STAND_IN_ENGINE_TRACE_SITES(X)                                         \
  X(kNone, "")                                                                 \
  X(kResyncOutputStreams, "FlutterDesktopResyncOutputStreams")                 \
  X(kGetDpiForMonitor, "FlutterDesktopGetDpiForMonitor")                       \
  X(kEngineCreate, "FlutterDesktopEngineCreate")                               \
  X(kEngineDestroy, "FlutterDesktopEngineDestroy")                             \
  X(kEngineGetMessenger, "FlutterDesktopEngineGetMessenger")                   \
  X(kEngineGetPluginRegistrar, "FlutterDesktopEngineGetPluginRegistrar")       \
  X(kEngineReloadSystemFonts, "FlutterDesktopEngineReloadSystemFonts")         \
  X(kEngineSetNextFrameCallback, "FlutterDesktopEngineSetNextFrameCallback")   \
  X(kViewControllerCreate, "FlutterDesktopViewControllerCreate")               \
  X(kViewControllerDestroy, "FlutterDesktopViewControllerDestroy")             \
  X(kViewControllerGetView, "FlutterDesktopViewControllerGetView")             \
  X(kViewControllerForceRedraw, "FlutterDesktopViewControllerForceRedraw")     \
  X(kViewControllerHandleTopLevelWindowProc,                                   \
    "FlutterDesktopViewControllerHandleTopLevelWindowProc")                    \
  X(kViewGetHwnd, "FlutterDesktopViewGetHWND")                                 \
  X(kMessengerSend, "FlutterDesktopMessengerSend")                             \
  X(kMessengerSendWithReply, "FlutterDesktopMessengerSendWithReply")           \
  X(kMessengerSetCallback, "FlutterDesktopMessengerSetCallback")               \
  X(kMessengerSendResponse, "FlutterDesktopMessengerSendResponse")             \
  X(kMessengerAddRef, "FlutterDesktopMessengerAddRef")                         \
  X(kMessengerRelease, "FlutterDesktopMessengerRelease")                       \
  X(kMessengerLock, "FlutterDesktopMessengerLock")                             \
  X(kMessengerUnlock, "FlutterDesktopMessengerUnlock")                         \
  X(kMessengerIsAvailable, "FlutterDesktopMessengerIsAvailable")               \
  X(kPluginRegistrarGetMessenger, "FlutterDesktopPluginRegistrarGetMessenger") \
  X(kRegistrarGetTextureRegistrar,                                             \
    "FlutterDesktopRegistrarGetTextureRegistrar")                              \
  X(kPluginRegistrarGetView, "FlutterDesktopPluginRegistrarGetView")           \
  X(kPluginRegistrarSetDestructionHandler,                                     \
    "FlutterDesktopPluginRegistrarSetDestructionHandler")                      \
  X(kTextureRegister, "FlutterDesktopTextureRegistrarRegisterExternalTexture") \
  X(kTextureMarkFrameAvailable,                                                \
    "FlutterDesktopTextureRegistrarMarkExternalTextureFrameAvailable")         \
  X(kTextureUnregister,                                                        \
    "FlutterDesktopTextureRegistrarUnregisterExternalTexture")                 \
  X(kViewWindow, "the view's window procedure")                                \
  X(kDispatcherWindow, "the platform dispatcher's window procedure")           \
  X(kNextFrameCallback, "the next-frame callback")                             \
  X(kMessageCallback, "a channel handler")                                     \
  X(kReplyCallback, "a reply function")                                        \
  X(kDestructionHandler, "a registrar destruction handler")                    \
  X(kTextureCallback, "a texture callback")

enum class TraceSite : uint16_t {
#define STAND_IN_TRACE_SITE_ENUMERATOR(name, text) name,
  STAND_IN_ENGINE_TRACE_SITES(STAND_IN_TRACE_SITE_ENUMERATOR)
#undef STAND_IN_TRACE_SITE_ENUMERATOR
      kCount
};

// What `site` names, as the lines above have it.
inline const char* TraceSiteName(TraceSite site) {
  static constexpr const char* kNames[] = {
#define STAND_IN_TRACE_SITE_NAME(name, text) text,
      STAND_IN_ENGINE_TRACE_SITES(STAND_IN_TRACE_SITE_NAME)
#undef STAND_IN_TRACE_SITE_NAME
  };
  const auto index = static_cast<uint16_t>(site);
  return index < static_cast<uint16_t>(TraceSite::kCount) ? kNames[index] : "?";
}

struct EngineTraceRecord {
  int64_t ticks;  // QueryPerformanceCounter
  uint32_t thread_id;
  TraceEvent event;
  TraceSite site;
  uint32_t detail;  // kEnter of a window procedure: the message
  uint32_t reserved;
  int64_t engine_bytes;  // the engine's live heap blocks
};
static_assert(sizeof(EngineTraceRecord) == 32, "shared layout");

// Written by the benchmark before it starts the program; the engine only
// increments `count` (with an interlocked operation) and fills the records.
struct EngineTraceHeader {
  uint32_t magic;       // kEngineTraceMagic
  uint32_t capacity;    // records that follow the header
  volatile long count;  // records appended, dropped ones included
  uint32_t reserved;
};
static_assert(sizeof(EngineTraceHeader) == 16, "shared layout");

// ---- The engine's side ------------------------------------------------------

// Opens the benchmark's trace when kEngineTraceVariable names one, records
// kLoaded and queues the kEntryPoint APC. Called once, by the library's
// entry point on process attach.
void OpenEngineTrace();

// Records `event` at `site` (see above).
void RecordEngineTrace(TraceEvent event, TraceSite site, uint32_t detail = 0);

// Changes the bytes the engine holds by `delta`; any thread.
void AddEngineBytes(int64_t delta);

// Control inside the engine for the life of the object: kEnter, then kLeave.
class TracedEntry {
 public:
  explicit TracedEntry(TraceSite site, uint32_t detail = 0) : site_(site) {
    RecordEngineTrace(TraceEvent::kEnter, site, detail);
  }
  ~TracedEntry() { RecordEngineTrace(TraceEvent::kLeave, site_); }
  TracedEntry(const TracedEntry&) = delete;
  TracedEntry& operator=(const TracedEntry&) = delete;

 private:
  const TraceSite site_;
};

// Control in the program's callback for the life of the object: kCallOut,
// then kCallReturn.
class TracedCallOut {
 public:
  explicit TracedCallOut(TraceSite site) : site_(site) {
    RecordEngineTrace(TraceEvent::kCallOut, site);
  }
  ~TracedCallOut() { RecordEngineTrace(TraceEvent::kCallReturn, site_); }
  TracedCallOut(const TracedCallOut&) = delete;
  TracedCallOut& operator=(const TracedCallOut&) = delete;

 private:
  const TraceSite site_;
};

}  // namespace stand_in

#endif  // STAND_IN_ENGINE_ENGINE_TRACE_H_
