/*
 * Carries messages between a Flutter host and a Dart side that speaks in text lines, and runs the
 * plugin registrars, frames and window checks around that traffic. A line enters through TakeLine
 * on any thread and, once parsed, leads to a task on the platform dispatcher; what goes back
 * leaves through Emit. Platform-thread state such as the handler map is unlocked, while the two
 * tables of open answers share mutex_. The destructor's order decides which queued work still gets
 * out. Host code called from a task may destroy the engine, so such a call comes last or is
 * followed by a check of alive_.
 */
#include "stand_in/engine/stand_in_engine.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/boundary.h"
#include "base/utf16.h"
#include "stand_in/engine/display.h"
#include "stand_in/engine/engine_trace.h"
#include "stand_in/engine/engine_view.h"
#include "stand_in/engine/messenger_record.h"
#include "stand_in/engine/reply_apps.h"

namespace stand_in {
namespace {

// Response handles carry the delivery's sequence number, never an address, so
// that a stale or repeated handle is recognised without being dereferenced.
const FlutterDesktopMessageResponseHandle* HandleFor(uint64_t sequence) {
  // Sequence numbers start at 1, so the first handle is not null. Delivery 5 travels as the
  // pointer value 5, and SequenceOf turns it back into 5.
  return reinterpret_cast<const FlutterDesktopMessageResponseHandle*>(
      static_cast<uintptr_t>(sequence));
}

uint64_t SequenceOf(const FlutterDesktopMessageResponseHandle* handle) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
}

// The engines of the process that are not destroyed, oldest first.
struct LiveEngines {
  std::mutex mutex;
  std::vector<const StandInEngine*> engines;  // Guarded by mutex.
};

LiveEngines& Live() {
  // Allocated once and never freed, so an engine that is destroyed while the process runs its
  // static destructors still finds a usable mutex and list.
  static LiveEngines* const live = new LiveEngines();
  return *live;
}

std::string WindowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  // Zero stands for an empty title as well as for a failed call; both give an empty string.
  if (length <= 0) return std::string();
  // One extra character for the terminator that GetWindowTextW writes.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(window, text.data(), length + 1);
  // The title can change between the two calls, so the count actually copied decides the length.
  // For "App" the buffer has 4 characters, 3 are copied, and the resize drops the terminator.
  text.resize(static_cast<size_t>(std::max(copied, 0)));
  return base::WideToUtf8(text);
}

std::string ClassName(HWND window) {
  // Windows limits a class name to 256 characters, so with its terminator any name fits whole. A
  // failed call returns 0 and yields an empty string.
  wchar_t name[257] = {};
  const int length = GetClassNameW(window, name, 257);
  return base::WideToUtf8(
      std::wstring_view(name, static_cast<size_t>(std::max(length, 0))));
}

std::atomic<uint64_t> engine_destroy_calls{0};
std::atomic<uint64_t> absent_engine_calls{0};

}  // namespace

void CountEngineDestroyCall() { ++engine_destroy_calls; }

uint64_t EngineDestroyCalls() { return engine_destroy_calls.load(); }

bool CountIfAbsent(const void* engine) {
  // Only a null handle is counted. A stale handle that is not null returns false here; telling
  // those apart is the job of IsLive.
  if (engine != nullptr) return false;
  ++absent_engine_calls;
  return true;
}

uint64_t AbsentEngineCalls() { return absent_engine_calls.load(); }

// ---- Life -------------------------------------------------------------------

std::unique_ptr<StandInEngine> StandInEngine::Create(
    const FlutterDesktopEngineProperties& properties) {
  StartParameters start;
  // The failures down to the dispatcher return before an engine exists, so no destructor runs for
  // them.
  if (!ReadStartParameters(properties, &start)) return nullptr;
  std::optional<PeerAddress> peer_address;
  std::string error;
  if (!FindPeerAddress(start.arguments, &peer_address, &error)) {
    std::fprintf(stderr, "stand-in engine: %s\n", error.c_str());
    return nullptr;
  }
  std::unique_ptr<PlatformDispatcher> dispatcher = PlatformDispatcher::Create();
  if (!dispatcher) return nullptr;
  // The constructor is private, which rules out std::make_unique here.
  std::unique_ptr<StandInEngine> engine(
      new StandInEngine(std::move(start), std::move(dispatcher)));
  if (peer_address) {
    // Returning here destroys a fully built engine. Its sink_ is still empty, so the lines its
    // destructor emits go nowhere.
    if (!engine->ConnectPeer(*peer_address)) return nullptr;
  } else {
    engine->sink_ = MakeProcessSink(
        reinterpret_cast<FlutterDesktopEngineRef>(engine.get()));
  }
  // `start` was moved into the engine, so the parameters must be read from the engine's own copy.
  const StartParameters& start_parameters = engine->start_;
  // Emitted once the sink is set but before reading starts, so the hello precedes the answer to
  // any command from the peer.
  engine->Emit(EngineHello{base::WideToUtf8(start_parameters.assets_path),
                           base::WideToUtf8(start_parameters.icu_data_path),
                           base::WideToUtf8(start_parameters.aot_library_path),
                           start_parameters.entrypoint,
                           start_parameters.arguments});
  if (engine->peer_ != nullptr) engine->peer_->StartReading(engine.get());
  {
    // Only an engine that passed every step is listed. Appending keeps the list in creation order,
    // which Latest relies on.
    LiveEngines& live = Live();
    std::lock_guard<std::mutex> lock(live.mutex);
    live.engines.push_back(engine.get());
  }
  return engine;
}

bool StandInEngine::IsLive(const StandInEngine* engine) {
  // Compares addresses and never dereferences `engine`, so a pointer to a destroyed engine may be
  // passed in.
  LiveEngines& live = Live();
  std::lock_guard<std::mutex> lock(live.mutex);
  return std::find(live.engines.begin(), live.engines.end(), engine) !=
         live.engines.end();
}

StandInEngine* StandInEngine::Latest() {
  LiveEngines& live = Live();
  std::lock_guard<std::mutex> lock(live.mutex);
  // With A, B and C created in that order and C destroyed, this gives B. The list holds const
  // pointers because it only compares them; the engines themselves are created non-const, so the
  // cast is valid.
  return live.engines.empty() ? nullptr
                              : const_cast<StandInEngine*>(live.engines.back());
}

// The messenger and the texture registrar receive `this` while later members are not yet
// constructed. Their construction may keep the pointer but must not call back into the engine.
StandInEngine::StandInEngine(StartParameters start,
                             std::unique_ptr<PlatformDispatcher> dispatcher)
    : start_(std::move(start)),
      dispatcher_(std::move(dispatcher)),
      messenger_(FlutterDesktopMessenger::Create(this)),
      texture_registrar_(
          std::make_unique<FlutterDesktopTextureRegistrar>(this)) {}

bool StandInEngine::ConnectPeer(const PeerAddress& address) {
  std::string error;
  std::unique_ptr<PeerBridge> peer = PeerBridge::Connect(address, &error);
  if (!peer) {
    std::fprintf(stderr,
                 "stand-in engine: cannot reach the peer at %s:%u: %s\n",
                 address.host.c_str(), static_cast<unsigned>(address.port),
                 error.c_str());
    return false;
  }
  // The raw pointer is taken before the move empties `peer`. sink_ owns the bridge from here on,
  // so peer_ is valid for as long as sink_ holds it.
  peer_ = peer.get();
  sink_ = std::move(peer);
  return true;
}

StandInEngine::~StandInEngine() {
  {
    // Unlisted first, so that IsLive and Latest stop offering the engine before any part of it is
    // taken down.
    LiveEngines& live = Live();
    std::lock_guard<std::mutex> lock(live.mutex);
    live.engines.erase(
        std::remove(live.engines.begin(), live.engines.end(), this),
        live.engines.end());
  }
  // Plugins go while the messenger still serves them.
  DestroyRegistrars();
  // Frame and visibility tasks that still run during the drain below then find no window to work
  // on.
  view_ = nullptr;
  // Waits for a response in progress on another thread; later ones find the
  // messenger unavailable.
  messenger_->DetachEngine();
  // Must be set before the drain. Queued deliveries then record their ids in undelivered_, queued
  // replies are dropped, and queued commands are answered with an error. CompleteResponse does not
  // look at the flag, so responses already given still go out.
  destroying_ = true;
  // Responses given before the detach reach the Dart side; Dart-side work
  // still queued is not passed to the host any more.
  dispatcher_->CloseAndDrain();

  // Gathers two kinds of ids: messages the host received but did not answer, in delivery order,
  // then those dropped during the drain. If 4 and 7 were delivered without a response and 9 was
  // still queued, the line lists 4, 7, 9.
  std::vector<int64_t> unanswered;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [sequence, awaiting] : awaiting_response_) {
      unanswered.push_back(awaiting.id);
    }
    awaiting_response_.clear();
    host_replies_.clear();
  }
  unanswered.insert(unanswered.end(), undelivered_.begin(), undelivered_.end());
  Emit(EngineUnanswered{std::move(unanswered)});
  host_handlers_.clear();
  // Comes after the registrars are gone, so both counts are final, and before the peer is closed,
  // so the line can still be sent.
  Emit(EngineEvent(EngineDestroyedEvent{registrars_destroyed_count_,
                                        destruction_handlers_run_}));
  if (peer_) peer_->Close();
  messenger_->Release();
}

// ---- Host side --------------------------------------------------------------

bool StandInEngine::SendFromHost(const char* channel, const uint8_t* bytes,
                                 size_t size, FlutterDesktopBinaryReply reply,
                                 void* user_data) {
  // A null pointer with size 0 is a valid message without content.
  if (channel == nullptr || (bytes == nullptr && size != 0)) return false;
  const int64_t id = next_host_message_id_++;
  // Stored before the line is emitted: the Dart side may answer from another thread as soon as it
  // sees the id, and ReplyFromDart must then find the entry. The lock is released before Emit.
  if (reply != nullptr) {
    std::lock_guard<std::mutex> lock(mutex_);
    host_replies_[id] = HostReply{reply, user_data};
  }
  Emit(EngineMessage{id, channel, CopyBytes(bytes, size), reply != nullptr});
  return true;
}

void StandInEngine::SetHostHandler(const char* channel,
                                   FlutterDesktopMessageCallback callback,
                                   void* user_data) {
  if (channel == nullptr) return;
  if (callback != nullptr) {
    // A second handler for the same channel replaces the first. Messages look up the handler when
    // they are delivered, so one already queued goes to the new handler.
    host_handlers_[channel] = HostHandler{callback, user_data};
    Emit(EngineEvent(HandlerSetEvent{channel}));
  } else {
    host_handlers_.erase(channel);
    Emit(EngineEvent(HandlerClearedEvent{channel}));
  }
  // The rendered snapshot lists the channels that have handlers, so a change calls for a new
  // frame.
  ScheduleFrame();
}

void StandInEngine::RespondFromHost(
    const FlutterDesktopMessageResponseHandle* handle, const uint8_t* bytes,
    size_t size) {
  const uint64_t sequence = SequenceOf(handle);
  // Finding and removing the entry under one lock makes the first response win. When two threads
  // answer the same handle, the second finds nothing and only prints the line below.
  std::optional<Awaiting> awaiting;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = awaiting_response_.find(sequence);
    if (it != awaiting_response_.end()) {
      awaiting = std::move(it->second);
      awaiting_response_.erase(it);
    }
  }
  if (!awaiting) {
    std::fprintf(stderr,
                 "stand-in engine: response to a message that is answered or "
                 "unknown ignored\n");
    return;
  }
  // Copied during the call because a response from another thread is completed later, when the
  // host's buffer may be gone.
  OptionalBytes copy = CopyBytes(bytes, size);
  // Completion touches apps_, which belongs to the platform thread; a call from any other thread
  // therefore goes through the queue.
  if (dispatcher_->IsPlatformThread()) {
    CompleteResponse(*awaiting, std::move(copy));
    return;
  }
  // The engine cannot be destroyed before this task runs: destruction first
  // takes the messenger lock that the caller holds, then drains the queue.
  dispatcher_->Post([this, awaiting = std::move(*awaiting),
                     copy = std::move(copy)]() mutable {
    CompleteResponse(awaiting, std::move(copy));
  });
}

FlutterDesktopPluginRegistrar* StandInEngine::GetPluginRegistrar(
    const char* plugin_name) {
  if (plugin_name == nullptr) return nullptr;
  if (registrars_destroyed_) {
    std::fprintf(stderr,
                 "stand-in engine: no registrar for %s: the engine is "
                 "ending\n",
                 plugin_name);
    return nullptr;
  }
  // Searched in order rather than kept in a map, because the vector's creation order is also the
  // order of the destruction handlers. The records are held by pointer, so handles given out stay
  // valid when the vector grows.
  for (const auto& registrar : registrars_) {
    if (registrar->plugin_name == plugin_name) return registrar.get();
  }
  registrars_.push_back(
      std::make_unique<FlutterDesktopPluginRegistrar>(this, plugin_name));
  Emit(EngineEvent(RegistrarEvent{plugin_name}));
  ScheduleFrame();
  return registrars_.back().get();
}

void StandInEngine::DestroyRegistrars() {
  if (registrars_destroyed_) return;
  // Set before any handler runs. A handler that asks for a registrar then gets none, instead of
  // growing the vector during the loop, and a nested call to this method returns at once.
  registrars_destroyed_ = true;
  // The records stay until every handler has run, so that a plugin that goes
  // late may still use an earlier registrar's handle.
  registrars_destroyed_count_ = static_cast<int64_t>(registrars_.size());
  for (const auto& registrar : registrars_) {
    const FlutterDesktopOnPluginRegistrarDestroyed handler =
        registrar->destruction_handler;
    if (handler == nullptr) continue;
    // Counted before the call, so the figure covers every handler that was started, however it
    // ended.
    ++destruction_handlers_run_;
    const TracedCallOut traced(TraceSite::kDestructionHandler);
    base::GuardedRun([&] { handler(registrar.get()); },
                     "stand-in engine: destruction handler of %s",
                     registrar->plugin_name.c_str());
  }
  registrars_.clear();
}

// Only counts the request; the count is reported in the state that "info" returns.
void StandInEngine::ReloadSystemFonts() { ++font_reloads_; }

// Schedules no frame itself: the callback waits until something else causes one to be rendered.
void StandInEngine::SetNextFrameCallback(
    FlutterDesktopNextFrameCallback callback, void* user_data) {
  if (callback == nullptr) {
    next_frame_.reset();
  } else {
    next_frame_ = NextFrame{callback, user_data};
  }
}

bool StandInEngine::HandleTopLevelMessage(HWND window, UINT message,
                                          WPARAM wparam, LPARAM lparam,
                                          LRESULT* result) {
  static_cast<void>(window);
  static_cast<void>(wparam);
  static_cast<void>(lparam);
  // Checked later rather than now: WM_SHOWWINDOW, for one, arrives before the window's visibility
  // changes, so an immediate check would see the old state.
  switch (message) {
    case WM_SHOWWINDOW:
    case WM_WINDOWPOSCHANGED:
    case WM_SIZE:
      ScheduleVisibilityCheck();
      break;
  }
  // consume_ is armed by RunWindowMessage just before it sends a message. The match is by message
  // number alone.
  if (!consume_ || consume_->message != message || result == nullptr) {
    return false;
  }
  *result = consume_->result;
  // Disarmed at the first match, so a second message with the same number passes through to the
  // host.
  consume_.reset();
  consumed_ = true;
  return true;
}

// ---- View -------------------------------------------------------------------

void StandInEngine::AttachView(FlutterDesktopView* view, int width,
                               int height) {
  view_ = view;
  Emit(EngineEvent(ViewCreatedEvent{width, height}));
  ScheduleFrame();
}

void StandInEngine::DetachView() {
  view_ = nullptr;
  // Forgetting the visibility lets a view attached later report "window_shown" again.
  window_visible_ = false;
}

void StandInEngine::ScheduleFrame() {
  // The exchange lets one caller through: three requests before the task runs post a single task.
  if (frame_scheduled_.exchange(true)) return;
  if (!dispatcher_->Post([this] {
        // Cleared before rendering, so that a request made during the frame posts another one
        // instead of being lost.
        frame_scheduled_ = false;
        RenderFrame();
      })) {
    // The task was refused and will not clear the flag, so it is cleared here; otherwise later
    // requests would all be taken for duplicates.
    frame_scheduled_ = false;
  }
}

void StandInEngine::ScheduleVisibilityCheck() {
  if (visibility_check_scheduled_.exchange(true)) return;
  if (!dispatcher_->Post([this] {
        // Same scheme as for frames: cleared first, so a window change during the check leads to
        // another check.
        visibility_check_scheduled_ = false;
        CheckVisibility();
      })) {
    visibility_check_scheduled_ = false;
  }
}

void StandInEngine::RenderFrame() {
  if (destroying_ || view_ == nullptr || view_->window() == nullptr) return;
  const SIZE size = view_->ClientSize();
  // A local copy that survives the engine. It expires when the engine's members are destroyed,
  // which lets the loop notice this without touching `this`.
  const std::weak_ptr<int> alive = alive_;
  for (int64_t id : texture_registrar_->ReadyTextures()) {
    // Taken one at a time: a source may unregister another texture.
    std::optional<FlutterDesktopTextureInfo> texture =
        texture_registrar_->TakeFrame(id);
    // The texture was on the list of ready ones but has no frame to give any more, for example
    // because an earlier source unregistered it.
    if (!texture) continue;
    FlutterDesktopTextureRegistrar::FetchFrame(
        *texture, static_cast<size_t>(size.cx), static_cast<size_t>(size.cy));
    // The source may have ended the engine, or its view.
    if (alive.expired()) return;
  }
  // Repeated because a texture source may have detached the view while leaving the engine alive.
  if (view_ == nullptr || view_->window() == nullptr) return;

  StatusSnapshot snapshot;
  if (HWND top = TopLevelWindow()) snapshot.title = WindowText(top);
  // The number of the frame about to be drawn: with 0 frames done the snapshot says 1, and frames_
  // follows once Render has returned.
  snapshot.frame = frames_.load() + 1;
  snapshot.textures = texture_registrar_->count();
  snapshot.plugins.reserve(registrars_.size());
  for (const auto& registrar : registrars_) {
    snapshot.plugins.push_back(registrar->plugin_name);
  }
  snapshot.channels.reserve(host_handlers_.size());
  for (const auto& [channel, handler] : host_handlers_) {
    snapshot.channels.push_back(channel);
  }
  snapshot.apps.assign(apps_.begin(), apps_.end());
  view_->Render(std::move(snapshot));

  if (++frames_ == 1) Emit(EngineEvent(FirstFrameEvent{}));
  if (next_frame_) {
    // Copied and cleared before the call, so the callback runs once and may install a successor
    // for the following frame without having it wiped.
    const NextFrame next_frame = *next_frame_;
    next_frame_.reset();
    // Last: the callback may end the engine.
    const TracedCallOut traced(TraceSite::kNextFrameCallback);
    next_frame.callback(next_frame.user_data);
  }
}

void StandInEngine::CheckVisibility() {
  if (destroying_) return;
  const HWND top = TopLevelWindow();
  const bool visible = top != nullptr && IsWindowVisible(top);
  // Reports only the change from hidden to visible. Checks that see hidden, visible, visible,
  // hidden, visible emit two events.
  const bool shown = visible && !window_visible_;
  window_visible_ = visible;
  if (shown) Emit(EngineEvent(WindowShownEvent{}));
}

HWND StandInEngine::TopLevelWindow() const {
  return view_ != nullptr ? view_->TopLevelWindow() : nullptr;
}

PeerState StandInEngine::CollectState() const {
  PeerState state;
  const HWND top = TopLevelWindow();
  if (top != nullptr) {
    state.title = WindowText(top);
    state.class_name = ClassName(top);
    RECT window_rect = {};
    GetWindowRect(top, &window_rect);
    // Stored as left, top, width, height: a window from (100, 50) to (900, 650) gives 100, 50,
    // 800, 600.
    state.window_rect[0] = window_rect.left;
    state.window_rect[1] = window_rect.top;
    state.window_rect[2] = window_rect.right - window_rect.left;
    state.window_rect[3] = window_rect.bottom - window_rect.top;
    RECT client_rect = {};
    GetClientRect(top, &client_rect);
    state.client_size[0] = client_rect.right - client_rect.left;
    state.client_size[1] = client_rect.bottom - client_rect.top;
    state.visible = IsWindowVisible(top) != FALSE;
  }
  state.dpi = WindowDpi(top);
  state.registrars.reserve(registrars_.size());
  for (const auto& registrar : registrars_) {
    state.registrars.push_back(registrar->plugin_name);
  }
  state.channels.reserve(host_handlers_.size());
  for (const auto& [channel, handler] : host_handlers_) {
    state.channels.push_back(channel);
  }
  state.font_reloads = font_reloads_.load();
  state.frames = frames_.load();
  state.textures = texture_registrar_->count();
  return state;
}

// ---- Dart side --------------------------------------------------------------

bool StandInEngine::DeliverFromDart(int64_t id, std::string channel,
                                    OptionalBytes bytes) {
  // The task owns the channel and bytes, since it runs after this call has returned. False means
  // the dispatcher refused it, and the message will not be delivered.
  return dispatcher_->Post(
      [this, id, channel = std::move(channel), bytes = std::move(bytes)] {
        DeliverNow(id, channel, bytes);
      });
}

bool StandInEngine::ReplyFromDart(int64_t id, OptionalBytes bytes) {
  HostReply reply;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = host_replies_.find(id);
    // The entry is removed when found, so an id can be answered once; a second reply to it returns
    // false, as does one to a message sent without a reply function.
    if (it == host_replies_.end()) return false;
    reply = it->second;
    host_replies_.erase(it);
  }
  return dispatcher_->Post(
      [this, reply, bytes = std::move(bytes)] { ReplyNow(reply, bytes); });
}

void StandInEngine::DeliverNow(int64_t id, const std::string& channel,
                               const OptionalBytes& bytes) {
  if (destroying_) {
    undelivered_.push_back(id);
    return;
  }
  auto it = host_handlers_.find(channel);
  uint64_t sequence;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The handle is built from this number and not from `id`, because ids are chosen by the Dart
    // side and nothing here keeps them distinct.
    sequence = next_sequence_++;
    if (it != host_handlers_.end()) {
      // Recorded before the callback runs, since the handler may respond from inside it. The lock
      // is released by then, as RespondFromHost takes it too.
      awaiting_response_[sequence] = Awaiting{id, channel};
    }
  }
  if (it == host_handlers_.end()) {
    // Unhandled messages are answered at once and leave no entry behind, so they cannot turn up
    // among the unanswered ones.
    Emit(EngineResponse{id, true, std::nullopt});
    return;
  }
  // Copied: the handler may replace itself, or destroy the engine.
  const HostHandler handler = it->second;
  // The channel and bytes point into the running task's data, so a host that answers later must
  // copy what it wants to keep.
  FlutterDesktopMessage message = {};
  message.struct_size = sizeof(message);
  message.channel = channel.c_str();
  message.message = DataOf(bytes);
  message.message_size = SizeOf(bytes);
  message.response_handle = HandleFor(sequence);
  const TracedCallOut traced(TraceSite::kMessageCallback);
  // Nothing of the engine may be used after this call, because the handler may have destroyed it.
  handler.callback(messenger_, &message, handler.user_data);
}

void StandInEngine::ReplyNow(const HostReply& reply,
                             const OptionalBytes& bytes) {
  if (destroying_) return;
  const TracedCallOut traced(TraceSite::kReplyCallback);
  reply.reply(DataOf(bytes), SizeOf(bytes), reply.user_data);
}

void StandInEngine::CompleteResponse(const Awaiting& awaiting,
                                     OptionalBytes bytes) {
  // Must come before the Emit below, which moves the bytes away. A frame is requested only when
  // the set changes size: a response that leaves it at 2 names causes none.
  if (NamesApps(awaiting.channel) && bytes) {
    const size_t known = apps_.size();
    CollectAppNames(bytes->data(), bytes->size(), &apps_);
    if (apps_.size() != known) ScheduleFrame();
  }
  Emit(EngineResponse{awaiting.id, false, std::move(bytes)});
}

// ---- Peer -------------------------------------------------------------------

bool StandInEngine::CloseTopLevelWindow() {
  const HWND top = TopLevelWindow();
  if (top == nullptr) return false;
  // Posted, not sent: the host handles the close from its message loop, after this task has
  // returned, instead of in the middle of it.
  PostMessageW(top, WM_CLOSE, 0, 0);
  return true;
}

// ---- The Dart side's lines
// ---------------------------------------------------

namespace {

// The op of a command and its id (if it has one), to name it in errors.
std::string Describe(const PeerCommand& command) {
  return std::visit(
      [](const auto& c) -> std::string {
        using T = std::decay_t<decltype(c)>;
        // The branches are resolved at compile time because not every command type has an id. A
        // send with id 7 becomes "send 7".
        if constexpr (std::is_same_v<T, PeerSend>) {
          return "send " + std::to_string(c.id);
        } else if constexpr (std::is_same_v<T, PeerReply>) {
          return "reply " + std::to_string(c.id);
        } else if constexpr (std::is_same_v<T, PeerInfoRequest>) {
          return "info " + std::to_string(c.id);
        } else if constexpr (std::is_same_v<T, PeerWindowMessage>) {
          return "window_message " + std::to_string(c.id);
        } else {
          return "close";
        }
      },
      command);
}

constexpr char kEnding[] = "the engine is ending";
constexpr char kNoWindow[] = "no top-level window holds the view";

}  // namespace

void StandInEngine::EmitError(const PeerCommand& command,
                              std::string_view problem) {
  // Yields text such as "window_message 12: no top-level window holds the view".
  Emit(EngineError{Describe(command) + ": " + std::string(problem)});
}

void StandInEngine::TakeLine(std::string_view line) {
  PeerCommand command;
  std::string error;
  if (!ReadPeerCommand(line, &command, &error)) {
    Emit(EngineError{std::move(error)});
    return;
  }
  if (auto* send = std::get_if<PeerSend>(&command)) {
    // The move takes only the channel and bytes. The id stays in `command`, which is all EmitError
    // reads from it.
    if (!DeliverFromDart(send->id, std::move(send->channel),
                         std::move(send->bytes))) {
      EmitError(command, kEnding);
    }
    return;
  }
  if (auto* reply = std::get_if<PeerReply>(&command)) {
    // Looked up on the calling thread, so an unknown id is reported at once without waiting for
    // the platform thread.
    if (!ReplyFromDart(reply->id, std::move(reply->bytes))) {
      EmitError(command, "no host message awaits a reply under this id");
    }
    return;
  }
  // Built first, because the command itself is moved into the task and the error may be needed
  // after that.
  const std::string description = Describe(command);
  if (!dispatcher_->Post([this, command = std::move(command)] {
        RunOnPlatformThread(command);
      })) {
    Emit(EngineError{description + ": " + kEnding});
  }
}

void StandInEngine::RunOnPlatformThread(const PeerCommand& command) {
  if (destroying_) {
    EmitError(command, kEnding);
    return;
  }
  // Sends and replies have no branch here, since TakeLine handles both before it posts a command.
  if (const auto* info = std::get_if<PeerInfoRequest>(&command)) {
    Emit(EngineInfo{info->id, CollectState()});
  } else if (const auto* message = std::get_if<PeerWindowMessage>(&command)) {
    RunWindowMessage(*message);
  } else if (std::holds_alternative<PeerClose>(command)) {
    if (!CloseTopLevelWindow()) EmitError(command, kNoWindow);
  }
}

void StandInEngine::RunWindowMessage(const PeerWindowMessage& message) {
  const HWND top = TopLevelWindow();
  if (top == nullptr) {
    EmitError(message, kNoWindow);
    return;
  }
  consumed_ = false;
  // Armed before sending: the hook, HandleTopLevelMessage, runs inside SendMessageW. It takes the
  // result from consume_ and sets consumed_, which is read once the call returns.
  if (message.consume) {
    consume_ = Consume{message.msg, static_cast<LRESULT>(message.result)};
  }
  const std::weak_ptr<int> alive = alive_;
  const LRESULT sent =
      SendMessageW(top, message.msg, static_cast<WPARAM>(message.wparam),
                   static_cast<LPARAM>(message.lparam));
  // The message may have ended the engine: then nothing of it is left.
  if (alive.expired()) return;
  const bool consumed = consumed_;
  // If the hook did not see the message, consume_ is still armed and would swallow a later genuine
  // message with the same number.
  if (message.consume) consume_.reset();
  Emit(EngineWindowMessage{message.id, static_cast<int64_t>(sent), consumed});
}

}  // namespace stand_in
