// The engine's exported function interface, over StandInEngine, the view
// controller and the registrar, texture and messenger records. Every function
// takes absent handles (and gives a neutral result), and no exception leaves
// any of them.

#include <cstdio>
#include <memory>
#include <utility>

#include "base/boundary.h"
#include "engine_client/flutter_windows.h"
#include "stand_in/engine/display.h"
#include "stand_in/engine/engine_trace.h"
#include "stand_in/engine/engine_view.h"
#include "stand_in/engine/messenger_record.h"
#include "stand_in/engine/output_streams.h"
#include "stand_in/engine/plugin_registrar_record.h"
#include "stand_in/engine/stand_in_engine.h"
#include "stand_in/engine/texture_registrar_record.h"
#include "stand_in/engine/view_controller.h"

namespace {

using stand_in::StandInEngine;

// The opaque handle is the address of the StandInEngine itself, so the cast finds the object with
// no lookup and no check. The result may be null or point at an engine already destroyed; callers
// have to settle that before they dereference it.
StandInEngine* EngineOf(FlutterDesktopEngineRef engine) {
  return reinterpret_cast<StandInEngine*>(engine);
}

// The exact inverse of EngineOf: both casts must name the same class, or the address would be read
// as another type. The cast moves no ownership; what the holder of the handle owes is decided
// where the handle is given out.
FlutterDesktopEngineRef RefOf(StandInEngine* engine) {
  return reinterpret_cast<FlutterDesktopEngineRef>(engine);
}

// Runs `body` for the exported `function`; a failure it throws is printed as
// "stand-in engine: <function> failed: ..." and gives `neutral`.
template <typename Result, typename Body>
Result Guarded(const char* function, Result neutral, Body&& body) {
  // Result is deduced from `neutral`, which is why callers spell out its type:
  // FlutterDesktopEngineRef{} gives a null handle of the right type, where a bare nullptr would
  // make Result std::nullptr_t. What `body` returns has to convert to that same type.
  return base::GuardedCall(neutral, std::forward<Body>(body),
                           "stand-in engine: %s", function);
}

// The form for exports that return nothing. The compiler picks it by the number of arguments: two
// here, three where a neutral value is passed.
template <typename Body>
void Guarded(const char* function, Body&& body) {
  base::GuardedRun(std::forward<Body>(body), "stand-in engine: %s", function);
}

// An engine that can change hands here: alive, on its platform thread. Prints
// one line and gives none otherwise.
StandInEngine* EngineToHandOver(FlutterDesktopEngineRef engine,
                                const char* function) {
  // Up to the liveness test the candidate is only a pointer value; nothing is read through it
  // here.
  StandInEngine* const candidate = EngineOf(engine);
  // This test has to come first, because the two below call methods on the candidate. A handle
  // kept after its engine was destroyed ends here instead of being dereferenced.
  if (!StandInEngine::IsLive(candidate)) {
    std::fprintf(stderr, "stand-in engine: %s: no such engine\n", function);
    return nullptr;
  }
  // Engines change hands on their platform thread alone, so two threads cannot both get past these
  // checks for the same engine and each go on to own it.
  if (!candidate->dispatcher().IsPlatformThread()) {
    std::fprintf(stderr,
                 "stand-in engine: %s: only the engine's platform thread may "
                 "do this\n",
                 function);
    return nullptr;
  }
  // An engine has one owner. Once a view controller has it, a second hand-over would leave two
  // owners that each delete it, so both destroying it directly and giving it to another controller
  // are refused.
  if (candidate->taken_over()) {
    std::fprintf(stderr,
                 "stand-in engine: %s: the engine belongs to a view "
                 "controller\n",
                 function);
    return nullptr;
  }
  // Passing the checks changes nothing in the engine. The caller takes ownership by wrapping the
  // pointer in a unique_ptr; after a null result the engine, if there is one, stays with whoever
  // had it.
  return candidate;
}

// Sends on a messenger whose engine may be gone: refused then.
bool SendOn(FlutterDesktopMessengerRef messenger, const char* channel,
            const uint8_t* message, size_t message_size,
            FlutterDesktopBinaryReply reply, void* user_data) {
  if (messenger == nullptr) return false;
  // The lock is taken before the engine pointer is read and is held until the send returns.
  // Reading the pointer first would let another holder of the lock change it between the null test
  // and the call.
  MessengerLock lock(messenger);
  StandInEngine* engine = messenger->engine();
  if (engine == nullptr) return false;
  return engine->SendFromHost(channel, message, message_size, reply, user_data);
}

}  // namespace

extern "C" {

// The library's entry point, after the C runtime's own initialisation.
BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID /*reserved*/) {
  // Thread attach and detach also arrive here and are passed over, so the trace is opened once per
  // load. Windows calls this under the loader lock, so OpenEngineTrace must not load libraries or
  // wait for other threads.
  if (reason == DLL_PROCESS_ATTACH) stand_in::OpenEngineTrace();
  return TRUE;
}

// ---- Process and display --------------------------------------------------

FLUTTER_EXPORT void FlutterDesktopResyncOutputStreams(void) {
  // Here as in the other exports, the TracedEntry is built before any argument is tested, so calls
  // that return early on an absent handle pass through it too. As the first local it is also
  // destroyed last, after the guarded body has finished.
  const stand_in::TracedEntry traced(stand_in::TraceSite::kResyncOutputStreams);
  Guarded("FlutterDesktopResyncOutputStreams",
          [] { stand_in::ResyncOutputStreams(); });
}

FLUTTER_EXPORT UINT FlutterDesktopGetDpiForMonitor(HMONITOR monitor) {
  const stand_in::TracedEntry traced(stand_in::TraceSite::kGetDpiForMonitor);
  // The neutral 96 is the value MonitorDpi itself falls back to, meaning scale 1, so a caller can
  // divide by it without a special case for failure.
  return Guarded("FlutterDesktopGetDpiForMonitor", UINT{96},
                 [monitor] { return stand_in::MonitorDpi(monitor); });
}

// ---- Engine ---------------------------------------------------------------

FLUTTER_EXPORT FlutterDesktopEngineRef
FlutterDesktopEngineCreate(const FlutterDesktopEngineProperties* properties) {
  const stand_in::TracedEntry traced(stand_in::TraceSite::kEngineCreate);
  if (properties == nullptr) return nullptr;
  return Guarded("FlutterDesktopEngineCreate", FlutterDesktopEngineRef{}, [&] {
    // release() hands ownership to the caller through the raw handle. It ends in one of two ways:
    // FlutterDesktopEngineDestroy deletes the engine, or FlutterDesktopViewControllerCreate passes
    // it on to a controller.
    return RefOf(StandInEngine::Create(*properties).release());
  });
}

FLUTTER_EXPORT bool FlutterDesktopEngineDestroy(
    FlutterDesktopEngineRef engine) {
  const stand_in::TracedEntry traced(stand_in::TraceSite::kEngineDestroy);
  // Counted ahead of the absent-handle test, so a call with no engine, or one refused further
  // down, still adds to the number of destroy calls.
  stand_in::CountEngineDestroyCall();
  if (stand_in::CountIfAbsent(engine)) return false;
  return Guarded("FlutterDesktopEngineDestroy", false, [engine] {
    StandInEngine* owned =
        EngineToHandOver(engine, "FlutterDesktopEngineDestroy");
    if (owned == nullptr) return false;
    // The temporary unique_ptr takes back the ownership given up by release() at creation, and
    // reset() deletes the engine inside the guarded body. The handle is dead from here on, and
    // true is returned only after the deletion.
    std::unique_ptr<StandInEngine>{owned}.reset();
    return true;
  });
}

FLUTTER_EXPORT FlutterDesktopMessengerRef
FlutterDesktopEngineGetMessenger(FlutterDesktopEngineRef engine) {
  const stand_in::TracedEntry traced(stand_in::TraceSite::kEngineGetMessenger);
  return stand_in::CountIfAbsent(engine) ? nullptr
                                         : EngineOf(engine)->messenger();
}

FLUTTER_EXPORT FlutterDesktopPluginRegistrarRef
FlutterDesktopEngineGetPluginRegistrar(FlutterDesktopEngineRef engine,
                                       const char* plugin_name) {
  const stand_in::TracedEntry traced(
      stand_in::TraceSite::kEngineGetPluginRegistrar);
  if (stand_in::CountIfAbsent(engine)) return nullptr;
  return Guarded("FlutterDesktopEngineGetPluginRegistrar",
                 FlutterDesktopPluginRegistrarRef{}, [&] {
                   return EngineOf(engine)->GetPluginRegistrar(plugin_name);
                 });
}

FLUTTER_EXPORT void FlutterDesktopEngineReloadSystemFonts(
    FlutterDesktopEngineRef engine) {
  const stand_in::TracedEntry traced(
      stand_in::TraceSite::kEngineReloadSystemFonts);
  if (!stand_in::CountIfAbsent(engine)) EngineOf(engine)->ReloadSystemFonts();
}

FLUTTER_EXPORT void FlutterDesktopEngineSetNextFrameCallback(
    FlutterDesktopEngineRef engine, FlutterDesktopNextFrameCallback callback,
    void* user_data) {
  const stand_in::TracedEntry traced(
      stand_in::TraceSite::kEngineSetNextFrameCallback);
  if (!stand_in::CountIfAbsent(engine)) {
    EngineOf(engine)->SetNextFrameCallback(callback, user_data);
  }
}

// ---- View -----------------------------------------------------------------

FLUTTER_EXPORT FlutterDesktopViewControllerRef
FlutterDesktopViewControllerCreate(int width, int height,
                                   FlutterDesktopEngineRef engine) {
  const stand_in::TracedEntry traced(
      stand_in::TraceSite::kViewControllerCreate);
  if (stand_in::CountIfAbsent(engine)) return nullptr;
  // The lambda names its return type because its two returns differ, one being nullptr and the
  // other a controller pointer, and deduction would fail.
  return Guarded(
      "FlutterDesktopViewControllerCreate", FlutterDesktopViewControllerRef{},
      [&]() -> FlutterDesktopViewControllerRef {
        StandInEngine* taken =
            EngineToHandOver(engine, "FlutterDesktopViewControllerCreate");
        // A refused engine has not been wrapped yet, so it is left untouched and its owner keeps
        // it.
        if (taken == nullptr) return nullptr;
        // From here the engine belongs to the unique_ptr given to Create, so the caller must not
        // destroy it even if this call gives null.
        return FlutterDesktopViewController::Create(
                   width, height, std::unique_ptr<StandInEngine>(taken))
            .release();
      });
}

FLUTTER_EXPORT void FlutterDesktopViewControllerDestroy(
    FlutterDesktopViewControllerRef controller) {
  const stand_in::TracedEntry traced(
      stand_in::TraceSite::kViewControllerDestroy);
  if (controller == nullptr) return;
  Guarded("FlutterDesktopViewControllerDestroy", [controller] {
    // Takes back the ownership released by FlutterDesktopViewControllerCreate. An engine marked as
    // taken over is refused by FlutterDesktopEngineDestroy, so callers end the controller and not
    // its engine.
    std::unique_ptr<FlutterDesktopViewController>{controller}.reset();
  });
}

FLUTTER_EXPORT FlutterDesktopViewRef FlutterDesktopViewControllerGetView(
    FlutterDesktopViewControllerRef controller) {
  const stand_in::TracedEntry traced(
      stand_in::TraceSite::kViewControllerGetView);
  return controller != nullptr ? controller->view() : nullptr;
}

FLUTTER_EXPORT void FlutterDesktopViewControllerForceRedraw(
    FlutterDesktopViewControllerRef controller) {
  const stand_in::TracedEntry traced(
      stand_in::TraceSite::kViewControllerForceRedraw);
  if (controller != nullptr) controller->engine().ScheduleFrame();
}

FLUTTER_EXPORT bool FlutterDesktopViewControllerHandleTopLevelWindowProc(
    FlutterDesktopViewControllerRef controller, HWND hwnd, UINT message,
    WPARAM wparam, LPARAM lparam, LRESULT* result) {
  // The window message number is passed along with the site; the other entries pass the site
  // alone.
  const stand_in::TracedEntry traced(
      stand_in::TraceSite::kViewControllerHandleTopLevelWindowProc, message);
  if (controller == nullptr) return false;
  // False means the message was not handled, so after a failure the window procedure goes on with
  // its own processing.
  return Guarded("FlutterDesktopViewControllerHandleTopLevelWindowProc", false,
                 [&] {
                   return controller->engine().HandleTopLevelMessage(
                       hwnd, message, wparam, lparam, result);
                 });
}

FLUTTER_EXPORT HWND FlutterDesktopViewGetHWND(FlutterDesktopViewRef view) {
  const stand_in::TracedEntry traced(stand_in::TraceSite::kViewGetHwnd);
  return view != nullptr ? view->window() : nullptr;
}

// ---- Messenger ------------------------------------------------------------

FLUTTER_EXPORT bool FlutterDesktopMessengerSend(
    FlutterDesktopMessengerRef messenger, const char* channel,
    const uint8_t* message, size_t message_size) {
  const stand_in::TracedEntry traced(stand_in::TraceSite::kMessengerSend);
  return Guarded("FlutterDesktopMessengerSend", false, [&] {
    // A plain send is a send with no reply callback: both exports share SendOn and so refuse in
    // the same cases.
    return SendOn(messenger, channel, message, message_size, nullptr, nullptr);
  });
}

FLUTTER_EXPORT bool FlutterDesktopMessengerSendWithReply(
    FlutterDesktopMessengerRef messenger, const char* channel,
    const uint8_t* message, size_t message_size,
    FlutterDesktopBinaryReply reply, void* user_data) {
  const stand_in::TracedEntry traced(
      stand_in::TraceSite::kMessengerSendWithReply);
  return Guarded("FlutterDesktopMessengerSendWithReply", false, [&] {
    return SendOn(messenger, channel, message, message_size, reply, user_data);
  });
}

FLUTTER_EXPORT void FlutterDesktopMessengerSetCallback(
    FlutterDesktopMessengerRef messenger, const char* channel,
    FlutterDesktopMessageCallback callback, void* user_data) {
  const stand_in::TracedEntry traced(
      stand_in::TraceSite::kMessengerSetCallback);
  if (messenger == nullptr) return;
  Guarded("FlutterDesktopMessengerSetCallback", [&] {
    MessengerLock lock(messenger);
    // With the engine gone the registration is dropped without a message, and the callback is not
    // kept for later.
    if (StandInEngine* engine = messenger->engine()) {
      engine->SetHostHandler(channel, callback, user_data);
    }
  });
}

FLUTTER_EXPORT void FlutterDesktopMessengerSendResponse(
    FlutterDesktopMessengerRef messenger,
    const FlutterDesktopMessageResponseHandle* handle, const uint8_t* data,
    size_t data_length) {
  const stand_in::TracedEntry traced(
      stand_in::TraceSite::kMessengerSendResponse);
  if (messenger == nullptr) return;
  Guarded("FlutterDesktopMessengerSendResponse", [&] {
    MessengerLock lock(messenger);
    if (StandInEngine* engine = messenger->engine()) {
      // The return keeps a delivered response from reaching the message below, which is for a
      // messenger that has outlived its engine.
      engine->RespondFromHost(handle, data, data_length);
      return;
    }
    std::fprintf(stderr,
                 "stand-in engine: response after engine shutdown dropped\n");
  });
}

FLUTTER_EXPORT FlutterDesktopMessengerRef
FlutterDesktopMessengerAddRef(FlutterDesktopMessengerRef messenger) {
  const stand_in::TracedEntry traced(stand_in::TraceSite::kMessengerAddRef);
  if (messenger != nullptr) messenger->AddRef();
  // The same handle comes back, null included, so a caller can add a reference and store the
  // handle in one expression. Each reference needs its own FlutterDesktopMessengerRelease.
  return messenger;
}

FLUTTER_EXPORT void FlutterDesktopMessengerRelease(
    FlutterDesktopMessengerRef messenger) {
  const stand_in::TracedEntry traced(stand_in::TraceSite::kMessengerRelease);
  if (messenger != nullptr) messenger->Release();
}

FLUTTER_EXPORT FlutterDesktopMessengerRef
FlutterDesktopMessengerLock(FlutterDesktopMessengerRef messenger) {
  const stand_in::TracedEntry traced(stand_in::TraceSite::kMessengerLock);
  // The lock outlasts this call, unlike the scoped MessengerLock used elsewhere here, so the
  // caller must pair it with FlutterDesktopMessengerUnlock on every path.
  if (messenger != nullptr) messenger->Lock();
  return messenger;
}

FLUTTER_EXPORT void FlutterDesktopMessengerUnlock(
    FlutterDesktopMessengerRef messenger) {
  const stand_in::TracedEntry traced(stand_in::TraceSite::kMessengerUnlock);
  if (messenger != nullptr) messenger->Unlock();
}

FLUTTER_EXPORT bool FlutterDesktopMessengerIsAvailable(
    FlutterDesktopMessengerRef messenger) {
  const stand_in::TracedEntry traced(
      stand_in::TraceSite::kMessengerIsAvailable);
  if (messenger == nullptr) return false;
  MessengerLock lock(messenger);
  // The answer is true of the moment it is read: the scoped lock is released on return, and the
  // engine may go right after. SendOn therefore makes its own test under its own lock.
  return messenger->engine() != nullptr;
}

// ---- Plugin registrar -----------------------------------------------------

FLUTTER_EXPORT FlutterDesktopMessengerRef
FlutterDesktopPluginRegistrarGetMessenger(
    FlutterDesktopPluginRegistrarRef registrar) {
  const stand_in::TracedEntry traced(
      stand_in::TraceSite::kPluginRegistrarGetMessenger);
  // Only the registrar is tested, so its engine field must point to a live engine for as long as
  // the handle is in use. The two getters below rely on the same.
  return registrar != nullptr ? registrar->engine->messenger() : nullptr;
}

FLUTTER_EXPORT FlutterDesktopTextureRegistrarRef
FlutterDesktopRegistrarGetTextureRegistrar(
    FlutterDesktopPluginRegistrarRef registrar) {
  const stand_in::TracedEntry traced(
      stand_in::TraceSite::kRegistrarGetTextureRegistrar);
  return registrar != nullptr ? registrar->engine->texture_registrar()
                              : nullptr;
}

FLUTTER_EXPORT FlutterDesktopViewRef FlutterDesktopPluginRegistrarGetView(
    FlutterDesktopPluginRegistrarRef registrar) {
  const stand_in::TracedEntry traced(
      stand_in::TraceSite::kPluginRegistrarGetView);
  return registrar != nullptr ? registrar->engine->view() : nullptr;
}

FLUTTER_EXPORT void FlutterDesktopPluginRegistrarSetDestructionHandler(
    FlutterDesktopPluginRegistrarRef registrar,
    FlutterDesktopOnPluginRegistrarDestroyed callback) {
  const stand_in::TracedEntry traced(
      stand_in::TraceSite::kPluginRegistrarSetDestructionHandler);
  // There is one slot per registrar: a second call replaces the first handler, and a null callback
  // clears it.
  if (registrar != nullptr) registrar->destruction_handler = callback;
}

// ---- Textures -------------------------------------------------------------

FLUTTER_EXPORT int64_t FlutterDesktopTextureRegistrarRegisterExternalTexture(
    FlutterDesktopTextureRegistrarRef texture_registrar,
    const FlutterDesktopTextureInfo* info) {
  const stand_in::TracedEntry traced(stand_in::TraceSite::kTextureRegister);
  // Failure is -1 here, for an absent registrar as for an exception in Register, so 0 must not be
  // taken as the sign of failure.
  if (texture_registrar == nullptr) return -1;
  return Guarded("FlutterDesktopTextureRegistrarRegisterExternalTexture",
                 int64_t{-1},
                 [&] { return texture_registrar->Register(info); });
}

FLUTTER_EXPORT bool
FlutterDesktopTextureRegistrarMarkExternalTextureFrameAvailable(
    FlutterDesktopTextureRegistrarRef texture_registrar, int64_t texture_id) {
  const stand_in::TracedEntry traced(
      stand_in::TraceSite::kTextureMarkFrameAvailable);
  if (texture_registrar == nullptr) return false;
  return Guarded(
      "FlutterDesktopTextureRegistrarMarkExternalTextureFrameAvailable", false,
      [&] { return texture_registrar->MarkFrameAvailable(texture_id); });
}

FLUTTER_EXPORT void FlutterDesktopTextureRegistrarUnregisterExternalTexture(
    FlutterDesktopTextureRegistrarRef texture_registrar, int64_t texture_id,
    FlutterDesktopOnTextureUnregistered callback, void* user_data) {
  const stand_in::TracedEntry traced(stand_in::TraceSite::kTextureUnregister);
  // Without a registrar the function leaves before Unregister, so `callback` is not run and
  // whatever `user_data` points to remains the caller's to free.
  if (texture_registrar == nullptr) return;
  Guarded("FlutterDesktopTextureRegistrarUnregisterExternalTexture", [&] {
    texture_registrar->Unregister(texture_id, callback, user_data);
  });
}

}  // extern "C"
