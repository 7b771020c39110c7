// One stand-in engine instance: the start parameters it was given
// (start_parameters.h), its messenger record, its platform thread, the host's
// channel handlers, the two directions of message traffic between the host
// and the Dart side, the plugin registrars, the texture registrar, the view it
// renders into once a view controller has taken it over, and the bridge to a
// peer process that plays the Dart side when the arguments name one
// ("--peer=HOST:PORT", peer_bridge.h).
//
// The host reaches it through the exported engine functions; the Dart side
// (a peer process, or a unit test through the control interface) through
// the peer protocol's lines: it hands the engine its lines (TakeLine), and
// every line the engine has for it goes, by one path (Emit), to the engine's
// sink (engine_sink.h): the peer connection, or the process's line sink.
//
// Threading: the thread that creates the engine is its platform thread. Host
// callbacks (channel handlers, reply functions, the next-frame callback,
// registrar destruction handlers, texture callbacks) are only ever called
// there, from tasks posted to the platform dispatcher or from the host's own
// calls, with no lock held. The Dart side may call in from any thread, and so
// may a host response (under the messenger's lock).

#ifndef STAND_IN_ENGINE_STAND_IN_ENGINE_H_
#define STAND_IN_ENGINE_STAND_IN_ENGINE_H_

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine_client/flutter_windows.h"
#include "stand_in/engine/engine_sink.h"
#include "stand_in/engine/peer_bridge.h"
#include "stand_in/engine/platform_dispatcher.h"
#include "stand_in/engine/plugin_registrar_record.h"
#include "stand_in/engine/start_parameters.h"
#include "stand_in/engine/texture_registrar_record.h"
#include "stand_in/protocol/optional_bytes.h"
#include "stand_in/protocol/peer_protocol.h"

struct FlutterDesktopView;

namespace stand_in {

// Counts the calls of FlutterDesktopEngineDestroy in this process, whatever
// their handle; any thread.
void CountEngineDestroyCall();
uint64_t EngineDestroyCalls();

// Counts the calls of engine functions with an absent engine handle in this
// process; any thread. Returns whether `engine` is absent.
bool CountIfAbsent(const void* engine);
uint64_t AbsentEngineCalls();

class StandInEngine {
 public:
  // Creates an engine whose platform thread is the calling thread, and
  // connects to the peer when the arguments name one. None, after one line on
  // the standard error stream, when the record is malformed, the assets
  // folder, ICU data file or AOT library file is missing, the peer switch is
  // malformed or the peer cannot be reached, or the platform dispatcher
  // cannot be created.
  static std::unique_ptr<StandInEngine> Create(
      const FlutterDesktopEngineProperties& properties);

  // True while `engine` is an engine of this process that is not destroyed.
  // Any thread.
  static bool IsLive(const StandInEngine* engine);
  // The most recently created engine that is still alive, or none.
  static StandInEngine* Latest();

  // REQUIRES: the platform thread, and no view attached. Destroys the plugin
  // registrars (calling their destruction handlers), makes the messenger
  // unavailable, completes the host responses already given, tells the Dart
  // side the messages the host never answered ("unanswered"), reports
  // "engine_destroyed", closes the peer connection after everything written
  // has been sent, and gives back the engine's messenger reference. Reply
  // functions of host messages the Dart side never answered are not called.
  ~StandInEngine();

  StandInEngine(const StandInEngine&) = delete;
  StandInEngine& operator=(const StandInEngine&) = delete;

  const StartParameters& start_parameters() const { return start_; }
  FlutterDesktopMessengerRef messenger() const { return messenger_; }
  PlatformDispatcher& dispatcher() { return *dispatcher_; }
  FlutterDesktopTextureRegistrar* texture_registrar() {
    return texture_registrar_.get();
  }

  // Set by the view controller that takes the engine over; such an engine is
  // ended by destroying its controller, not directly.
  bool taken_over() const { return taken_over_; }
  void set_taken_over() { taken_over_ = true; }

  // ---- Host side (platform thread unless noted) ----------------------------

  // Records a message to the Dart side; `reply` (may be none) is called later
  // on the platform thread if the Dart side answers. False when the channel is
  // absent or the bytes pointer is absent with a nonzero count.
  bool SendFromHost(const char* channel, const uint8_t* bytes, size_t size,
                    FlutterDesktopBinaryReply reply, void* user_data);

  // Installs or (with no callback) clears the host's handler.
  void SetHostHandler(const char* channel,
                      FlutterDesktopMessageCallback callback, void* user_data);

  // Any thread. REQUIRES: the caller holds the messenger's lock and the
  // messenger is still attached to this engine. The first response to a
  // handle goes to the Dart side (on the platform thread); any later one, or
  // one to a handle this engine never gave out, prints one line.
  void RespondFromHost(const FlutterDesktopMessageResponseHandle* handle,
                       const uint8_t* bytes, size_t size);

  // The registrar for `plugin_name`, created (and reported as a "registrar"
  // event) on the first request for that name. None for an absent name, or
  // once the registrars are being destroyed.
  FlutterDesktopPluginRegistrar* GetPluginRegistrar(const char* plugin_name);

  // Destroys every registrar in creation order, each after calling its
  // destruction handler (if any) with its handle. Registrars cannot be
  // created afterwards. Runs at most once.
  void DestroyRegistrars();

  void ReloadSystemFonts();

  // Replaces the pending next-frame callback (none clears it). The pending
  // callback is called once, on the platform thread, after the next frame
  // the engine renders into its view.
  void SetNextFrameCallback(FlutterDesktopNextFrameCallback callback,
                            void* user_data);

  // Gives the engine the first look at a message of the top-level window.
  // True when the engine consumed it; `*result` then holds the value to
  // return.
  bool HandleTopLevelMessage(HWND window, UINT message, WPARAM wparam,
                             LPARAM lparam, LRESULT* result);

  // ---- View ----------------------------------------------------------------

  // Called by the view controller: the engine renders into `view` from now
  // on and reports "view_created".
  void AttachView(FlutterDesktopView* view, int width, int height);
  // Called by the view controller before the view is destroyed.
  void DetachView();
  FlutterDesktopView* view() const { return view_; }

  // Any thread. Renders a new frame soon, on the platform thread (requests
  // made before it runs are served by one frame).
  void ScheduleFrame();

  // Any thread. Checks soon, on the platform thread, whether the top-level
  // window that holds the view has become visible ("window_shown").
  void ScheduleVisibilityCheck();

  // ---- Dart side (any thread) ----------------------------------------------

  // Takes one line of the peer protocol from the Dart side (without its
  // '\n') and runs it: a "send" is delivered to the host's handler on the
  // platform thread (with no handler, the engine answers it empty and says
  // "unhandled"); a "reply" calls the host's reply function there; "info",
  // "window_message" and "close" run there. A line that cannot be read or
  // run is answered with an "error" line.
  void TakeLine(std::string_view line);

 private:
  struct HostHandler {
    FlutterDesktopMessageCallback callback;
    void* user_data;
  };
  struct HostReply {
    FlutterDesktopBinaryReply reply;
    void* user_data;
  };
  // A delivered message the host has not answered yet.
  struct Awaiting {
    int64_t id;
    std::string channel;
  };
  struct NextFrame {
    FlutterDesktopNextFrameCallback callback;
    void* user_data;
  };
  struct Consume {
    UINT message;
    LRESULT result;
  };

  StandInEngine(StartParameters start,
                std::unique_ptr<PlatformDispatcher> dispatcher);

  bool ConnectPeer(const PeerAddress& address);

  // Any thread. The one way out of every line for the Dart side. An engine
  // whose creation failed has no sink, and says nothing as it ends.
  void Emit(const EngineLine& line) {
    if (sink_) sink_->Write(line);
  }

  // The Dart side's commands.
  bool DeliverFromDart(int64_t id, std::string channel, OptionalBytes bytes);
  bool ReplyFromDart(int64_t id, OptionalBytes bytes);
  void RunOnPlatformThread(const PeerCommand& command);
  void RunWindowMessage(const PeerWindowMessage& message);
  // An "error" line about `command`.
  void EmitError(const PeerCommand& command, std::string_view problem);

  // The state "info" asks for.
  PeerState CollectState() const;
  // Posts WM_CLOSE to the top-level window that holds the view; false when
  // there is none.
  bool CloseTopLevelWindow();

  // Platform thread.
  void DeliverNow(int64_t id, const std::string& channel,
                  const OptionalBytes& bytes);
  void ReplyNow(const HostReply& reply, const OptionalBytes& bytes);
  void CompleteResponse(const Awaiting& awaiting, OptionalBytes bytes);
  void RenderFrame();
  void CheckVisibility();
  HWND TopLevelWindow() const;

  const StartParameters start_;
  const std::unique_ptr<PlatformDispatcher> dispatcher_;
  // One reference held from construction to destruction.
  FlutterDesktopMessengerRef const messenger_;
  // Observed by work that may outlive the engine (a window message sent
  // from an engine task may end the engine).
  const std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::unique_ptr<FlutterDesktopTextureRegistrar> texture_registrar_;
  // Set once at creation, before the Dart side's lines are taken.
  std::unique_ptr<EngineSink> sink_;
  // The sink when it is a peer's connection; closed in the destructor.
  PeerBridge* peer_ = nullptr;

  // Platform thread only.
  std::map<std::string, HostHandler> host_handlers_;
  int64_t next_host_message_id_ = 1;
  bool destroying_ = false;
  bool taken_over_ = false;
  std::vector<int64_t> undelivered_;  // Dart-side ids dropped at shutdown.
  std::vector<std::unique_ptr<FlutterDesktopPluginRegistrar>> registrars_;
  bool registrars_destroyed_ = false;
  // Reported when the engine ends: registrars destroyed, and destruction
  // handlers run on them.
  int64_t registrars_destroyed_count_ = 0;
  int64_t destruction_handlers_run_ = 0;
  FlutterDesktopView* view_ = nullptr;
  std::optional<NextFrame> next_frame_;
  std::optional<Consume> consume_;
  bool consumed_ = false;  // the hook consumed the message of consume_
  bool window_visible_ = false;
  std::set<std::string> apps_;  // app names seen in replies

  std::atomic<bool> frame_scheduled_{false};
  std::atomic<bool> visibility_check_scheduled_{false};
  std::atomic<int64_t> frames_{0};
  std::atomic<int64_t> font_reloads_{0};

  std::mutex mutex_;
  // Delivered messages awaiting the host's response, by handle sequence
  // number. Guarded by mutex_.
  std::map<uint64_t, Awaiting> awaiting_response_;
  uint64_t next_sequence_ = 1;                 // Guarded by mutex_.
  std::map<int64_t, HostReply> host_replies_;  // Guarded by mutex_.
};

}  // namespace stand_in

#endif  // STAND_IN_ENGINE_STAND_IN_ENGINE_H_
