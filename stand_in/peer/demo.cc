/*
 * Takes velmo.exe through one scripted conversation and prints a transcript of it. RunDemo makes
 * one DemoRun, whose Run starts the engine, waits for its start-up, sends the scripted calls, asks
 * for its state, checks the heartbeat files, takes the screenshot and closes. Engine lines come in
 * while a step waits on session_, which hands them to Show for printing and keeps the replies for
 * the step that asked. Fail counts a fault and lets the run go on; TimedOut and Broken store a
 * reason and return false, which travels up to Run and ends in Abort.
 */
#include "stand_in/peer/demo.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "stand_in/common/json.h"
#include "stand_in/common/value_notation.h"
#include "stand_in/peer/demo_script.h"
#include "stand_in/peer/envelope.h"
#include "stand_in/peer/heartbeat_lookup.h"
#include "stand_in/peer/screenshot.h"
#include "stand_in/peer/system.h"
#include "stand_in/peer/velmo_session.h"
#include "stand_in/protocol/peer_protocol.h"

namespace stand_in {
namespace {

using Clock = std::chrono::steady_clock;

// How long one reply may take before its step counts as failed; the run then
// goes on.
constexpr auto kReplyWait = std::chrono::seconds(20);
// How long the apps' heartbeat files may take to show today's date.
constexpr auto kHeartbeatWait = std::chrono::seconds(20);
// How long the screenshot tool may run.
constexpr auto kScreenshotWait = std::chrono::seconds(30);
// How long velmo.exe may take to end by itself after the connection broke.
constexpr auto kEndWait = std::chrono::seconds(10);

// Flushes after the line, so that the transcript shows how far the run has come even if it then
// hangs or is killed.
void Print(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// The values 0, 0, 800 and 600 give "[0,0,800,600]"; a count of 0 gives "[]".
std::string IntList(const int64_t* values, size_t count) {
  std::string list = "[";
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) list += ',';
    list += std::to_string(values[i]);
  }
  return list + "]";
}

// A message in the notation, for the transcript.
std::string NotationOf(const OptionalBytes& bytes) {
  if (!bytes) return "(no message)";
  static const uint8_t kNoBytes = 0;
  // data() of an empty vector may be null, so an empty message is passed as a real address with
  // size 0; only a missing message shows as "(no message)".
  const uint8_t* data = bytes->empty() ? &kNoBytes : bytes->data();
  std::string notation;
  std::string error;
  if (!DecodeToNotation(data, bytes->size(), &notation, &error)) {
    return "undecodable: " + error;
  }
  return notation;
}

// One run of the demo. Lines of the engine are read only while a step waits;
// every line is dispatched to the state below in arrival order.
class DemoRun {
 public:
  explicit DemoRun(const DemoOptions& options);

  int Run();

 private:
  using WaitResult = VelmoSession::WaitResult;

  bool Start();
  bool AwaitStartUp();
  bool Converse();
  bool Call(const DemoStep& step);
  bool ShowInfo();
  void ShowHeartbeats();
  void TakePicture();
  bool CloseAndWait();

  // WaitFor until the run's deadline; aborts the run unless `done` holds.
  bool Await(const std::string& what, const std::function<bool()>& done);
  // Mark the run as aborted; both return false.
  bool TimedOut(const std::string& what);
  bool Broken(const std::string& why);
  bool Send(const std::string& line);
  void Show(const EngineLine& line);
  void OnEvent(const EngineEvent& event);

  void Fail(const std::string& what);
  // Ends the run after a fatal fault: a time-out kills velmo.exe, a broken
  // connection gives it kEndWait to end by itself.
  int Abort(const std::string& why, bool timed_out);
  // The earlier of the step's own limit and the run's: with 5 s of the run left, a 20 s limit
  // gives 5 s.
  Deadline StepDeadline(std::chrono::seconds limit) const {
    return std::min(deadline_, Deadline(Clock::now() + limit));
  }

  // Only a reference: the caller's options must outlive the run.
  const DemoOptions& options_;
  // Declared before session_, because members are initialised in this order and session_ is given
  // this value.
  const Deadline deadline_;
  VelmoSession session_;

  int failures_ = 0;
  std::string abort_reason_;
  bool abort_timed_out_ = false;
  // Set by ShowInfo; TakePicture reads it without a check, so it must run later.
  std::optional<PeerState> state_;
};

DemoRun::DemoRun(const DemoOptions& options)
    : options_(options),
      deadline_(Clock::now() + options.timeout),
      session_(SessionOptions{options.bundle_dir, {}, {}, deadline_}) {
  // Both observers hold this, so the object must stay where it is while session_ can call them.
  session_.set_line_observer([this](const EngineLine& line) { Show(line); });
  session_.set_fault_observer(
      [this](const std::string& fault) { Fail(fault); });
}

void DemoRun::Fail(const std::string& what) {
  ++failures_;
  Print("  FAILED: " + what);
}

int DemoRun::Abort(const std::string& why, bool timed_out) {
  Print("FAILED: " + why);
  std::fprintf(stderr, "velmo-peer demo: %s\n", why.c_str());
  // process() is asked for only once the session has started, and a process that has ended needs
  // no wait or kill.
  if (session_.started() && !session_.process().ended()) {
    base::Process& velmo = session_.process();
    // After a time-out the wait is skipped and the kill comes at once. Otherwise velmo.exe gets up
    // to kEndWait, or less if the run's deadline is nearer.
    if (!timed_out && velmo.Wait(TimeLeft(StepDeadline(kEndWait)))) {
      Print("velmo.exe: " + velmo.DescribeEnd());
    } else {
      Print("killing velmo.exe (pid " + std::to_string(velmo.id()) + ")");
      velmo.Kill();
      Print("velmo.exe: " + velmo.DescribeEnd());
    }
  }
  Print("demo: failed");
  return 1;
}

bool DemoRun::Send(const std::string& line) {
  std::string error;
  if (session_.Write(line, &error)) return true;
  return Broken("cannot write to the engine: " + error);
}

bool DemoRun::TimedOut(const std::string& what) {
  // Tells Abort to kill velmo.exe without another wait; Broken leaves the flag as it is.
  abort_timed_out_ = true;
  abort_reason_ = "timed out waiting for " + what + " (the run's limit is " +
                  std::to_string(options_.timeout.count()) + " s)";
  return false;
}

bool DemoRun::Broken(const std::string& why) {
  abort_reason_ = why;
  return false;
}

bool DemoRun::Await(const std::string& what,
                    const std::function<bool()>& done) {
  switch (session_.WaitFor(done)) {
    case WaitResult::kDone:
      return true;
    case WaitResult::kTimedOut:
      return TimedOut(what);
    case WaitResult::kEnded:
      return Broken(session_.connection_problem() + " while waiting for " +
                    what);
  }
  return false;
}

void DemoRun::Show(const EngineLine& parsed) {
  if (auto* hello = std::get_if<EngineHello>(&parsed)) {
    const EngineHello& h = *hello;
    std::vector<std::string> arguments;
    for (const std::string& argument : h.arguments) {
      arguments.push_back(QuoteJson(argument));
    }
    Print("hello: entrypoint " + QuoteJson(h.entrypoint) + ", arguments [" +
          Join(arguments) + "]");
    Print("  assets " + QuoteJson(h.assets_path) + ", ICU data " +
          QuoteJson(h.icu_data_path) + ", AOT library " +
          QuoteJson(h.aot_library_path));
    // The session's peer argument must be among the entrypoint's arguments; a missing one is
    // counted, and the run goes on.
    const std::string& peer_argument = session_.peer_argument();
    if (std::find(h.arguments.begin(), h.arguments.end(), peer_argument) ==
        h.arguments.end()) {
      Fail("the entrypoint arguments lack " + QuoteJson(peer_argument));
    }
  } else if (auto* event = std::get_if<EngineEvent>(&parsed)) {
    OnEvent(*event);
  } else if (auto* message = std::get_if<EngineMessage>(&parsed)) {
    Print("message from the host #" + std::to_string(message->id) + " on " +
          message->channel + ": " + NotationOf(message->bytes));
    if (message->expects_reply) {
      // The Dart side has no handler for it: an empty reply.
      if (Send(WriteLine(PeerReply{message->id, std::nullopt}))) {
        Print("  replied with no message");
      }
    }
  } else if (auto* unanswered = std::get_if<EngineUnanswered>(&parsed)) {
    std::vector<std::string> ids;
    for (int64_t id : unanswered->ids) ids.push_back("#" + std::to_string(id));
    Print("unanswered: " + (ids.empty() ? std::string("none") : Join(ids)));
  }
  // Responses and states are shown by the steps that asked for them; this
  // peer sends no window messages.
}

void DemoRun::OnEvent(const EngineEvent& event) {
  const std::string name(EventName(event));
  if (const auto* view = std::get_if<ViewCreatedEvent>(&event)) {
    Print("event " + name + " " + std::to_string(view->width) + "x" +
          std::to_string(view->height));
  } else if (const auto* end = std::get_if<EngineDestroyedEvent>(&event);
             end != nullptr && end->registrars_destroyed) {
    // Only an end event that carries registrars_destroyed gets here; without it the event falls
    // through to the last branch and shows just its name. A missing handler count prints as -1.
    Print("event " + name + " (registrars destroyed: " +
          std::to_string(*end->registrars_destroyed) +
          ", destruction handlers run: " +
          std::to_string(end->destruction_handlers.value_or(-1)) + ")");
  } else if (const auto* registrar = std::get_if<RegistrarEvent>(&event)) {
    Print("event " + name + " " + registrar->plugin);
  } else if (const auto* set = std::get_if<HandlerSetEvent>(&event)) {
    Print("event " + name + " " + set->channel);
  } else if (const auto* cleared = std::get_if<HandlerClearedEvent>(&event)) {
    Print("event " + name + " " + cleared->channel);
  } else {
    Print("event " + name);
  }
}

bool DemoRun::Start() {
  std::string error;
  bool timed_out = false;
  if (session_.Start(
          [](const std::string& progress) {
            Print("velmo-peer demo: " + progress);
          },
          &error, &timed_out)) {
    return true;
  }
  // On a time-out the session's own error text is dropped for the common wording with the run's
  // limit.
  return timed_out ? TimedOut("velmo.exe to connect") : Broken(error);
}

bool DemoRun::AwaitStartUp() {
  if (!Await("the engine's hello",
             [this] { return session_.hello().has_value(); })) {
    return false;
  }
  // The calls need their handlers in place: one sent before its channel is ready could come back
  // unhandled and fail its step. The wait is over only when each of kCoreMethods has a handler.
  const bool channels_ready = Await("the firebase_core channels", [this] {
    for (std::string_view method : kCoreMethods) {
      if (session_.handlers().count(std::string(kCoreChannelPrefix) +
                                    std::string(method)) == 0) {
        return false;
      }
    }
    return true;
  });
  // The && stops at the first wait that fails, so abort_reason_ names that wait.
  return channels_ready &&
         Await("the first frame",
               [this] { return session_.HasEvent("first_frame"); }) &&
         Await("the window to be shown",
               [this] { return session_.HasEvent("window_shown"); });
}

// False means that the run cannot go on. A step that only failed returns true after Fail, so
// Converse proceeds to the next one.
bool DemoRun::Call(const DemoStep& step) {
  const int64_t id = session_.NextId();
  const std::string method(step.method);
  OptionalBytes bytes;
  std::string shown = "(no message)";
  // A null request sends no message at all, which differs from a message of zero bytes.
  if (step.request != nullptr) {
    std::vector<uint8_t> encoded;
    std::string error;
    if (!EncodeNotation(step.request, &encoded, &error)) {
      Print("#" + std::to_string(id) + " " + method);
      Fail("cannot encode the request: " + error);
      return true;
    }
    bytes = std::move(encoded);
    shown = step.request;
  }
  Print("");
  Print("#" + std::to_string(id) + " " + method);
  Print("  request: " + shown);
  if (!Send(WriteLine(
          PeerSend{id, std::string(kCoreChannelPrefix) + method, bytes}))) {
    return false;
  }
  // Waits for this id alone, so a late reply to an earlier step cannot be taken for this one's.
  switch (session_.WaitFor(
      [this, id] { return session_.responses().count(id) != 0; },
      StepDeadline(kReplyWait))) {
    case WaitResult::kDone:
      break;
    case WaitResult::kTimedOut:
      // Works out which limit ran out. With 8 s of the run left, StepDeadline gave the run's own
      // deadline, so the run ends; with 60 s left, 20 s pass, 40 remain and only this step fails.
      if (Clock::now() >= deadline_) {
        return TimedOut("the reply to #" + std::to_string(id));
      }
      Print("  reply:   none");
      Fail("no reply within " + std::to_string(kReplyWait.count()) + " s");
      return true;
    case WaitResult::kEnded:
      return Broken(session_.connection_problem() +
                    " while waiting for the reply to #" + std::to_string(id));
  }
  const EngineResponse& response = session_.responses().at(id);
  if (response.unhandled) {
    Print("  reply:   unhandled (no handler on the channel)");
    Fail("the channel has no handler");
    return true;
  }
  const Envelope envelope = ReadEnvelope(response.bytes);
  Print("  reply:   " + DescribeEnvelope(envelope));
  if (envelope.kind == Envelope::Kind::kSuccess) {
    // The apps line appears only for a success whose value yields names; an empty list of names
    // prints "none".
    if (const auto names = ResponseNames(envelope.value)) {
      Print("  apps:    " +
            (names->empty() ? std::string("none") : Join(*names)));
    }
  }
  // The step's own check returns an empty string when the reply is as expected, otherwise what is
  // wrong.
  if (const std::string problem = step.expect(envelope); !problem.empty()) {
    Fail(problem);
  }
  return true;
}

bool DemoRun::Converse() {
  for (const DemoStep& step : DemoScript()) {
    if (!Call(step)) return false;
  }
  return true;
}

bool DemoRun::ShowInfo() {
  const int64_t id = session_.NextId();
  if (!Send(WriteLine(PeerInfoRequest{id}))) return false;
  if (!Await("the engine's state",
             [this, id] { return session_.infos().count(id) != 0; })) {
    return false;
  }
  // Kept as a copy in the run, because TakePicture needs window_rect later.
  state_ = session_.infos().at(id);
  const PeerState& state = *state_;
  Print("");
  Print("info");
  Print("  title " + QuoteJson(state.title) + ", class " +
        QuoteJson(state.class_name) + ", visible " +
        (state.visible ? "true" : "false") + ", dpi " +
        std::to_string(state.dpi));
  Print("  window_rect " + IntList(state.window_rect, 4) + ", client_size " +
        IntList(state.client_size, 2));
  Print("  frames " + std::to_string(state.frames) + ", font_reloads " +
        std::to_string(state.font_reloads) + ", textures " +
        std::to_string(state.textures));
  Print("  registrars (" + std::to_string(state.registrars.size()) +
        "): " + Join(state.registrars));
  Print("  channels (" + std::to_string(state.channels.size()) +
        "): " + Join(state.channels));

  // The checks come after the printing and only count failures, so one wrong value hides neither
  // the rest of the state nor the other checks.
  if (state.title != "Velmo") Fail("expected the title \"Velmo\"");
  if (!state.visible) Fail("expected the window to be visible");
  if (std::find(state.registrars.begin(), state.registrars.end(),
                kCorePluginName) == state.registrars.end()) {
    Fail("expected the registrar " + QuoteJson(kCorePluginName));
  }
  for (std::string_view method : kCoreMethods) {
    const std::string name =
        std::string(kCoreChannelPrefix) + std::string(method);
    // A binary search needs the engine's channel list in sorted order; in an unsorted one a name
    // that is present could seem missing. The registrars above are searched one by one and need no
    // order.
    if (!std::binary_search(state.channels.begin(), state.channels.end(),
                            name)) {
      Fail("expected a handler on " + name);
    }
  }
  return true;
}

void DemoRun::ShowHeartbeats() {
  const std::string today = TodayUtc();
  Print("");
  Print("heartbeats (today is " + today + " UTC), " + HeartbeatPlace());
  // Worked out once for both apps: if the first lookup takes 15 s, the second has at most 5 s
  // left.
  const Deadline deadline = StepDeadline(kHeartbeatWait);
  for (const char* app : {kDefaultApp, kSecondaryApp}) {
    const HeartbeatLookup found = LookUpHeartbeat(app, today, deadline);
    if (!found.current) {
      Print("  " + found.file_name);
      Fail(found.problem);
      continue;
    }
    const HeartbeatRecord& content = found.content;
    Print("  " + found.path + " (" + std::to_string(found.size) + " bytes)");
    // The date in today is read once at the top, so a record made after midnight UTC can carry the
    // next day's date and still be current.
    Print("    last_date " + QuoteJson(content.last_date) +
          (content.last_date == today ? "" : " (later than today)"));
    for (const auto& [user_agent, agent_dates] : content.agents) {
      std::vector<std::string> dates;
      for (const std::string& date : agent_dates) {
        dates.push_back(QuoteJson(date));
      }
      Print("    " + QuoteJson(user_agent) + ": " + Join(dates));
    }
  }
}

void DemoRun::TakePicture() {
  // An empty path means that no picture was asked for.
  if (options_.screenshot_path.empty()) return;
  Print("");
  Screenshot shot;
  std::string error;
  if (TakeScreenshot(state_->window_rect, options_.screenshot_path,
                     StepDeadline(kScreenshotWait), &shot, &error)) {
    Print("screenshot: " + options_.screenshot_path + " (" + shot.geometry +
          ", " + std::to_string(shot.size) + " bytes)");
    return;
  }
  Print("screenshot: " + options_.screenshot_path);
  Fail(error);
}

bool DemoRun::CloseAndWait() {
  Print("");
  Print("close");
  if (!Send(WriteLine(PeerClose{}))) return false;
  // Both are needed: unanswered() is read right below, and the event alone does not say that the
  // list has come.
  if (!Await("the engine's end", [this] {
        return session_.HasEvent("engine_destroyed") &&
               session_.unanswered().has_value();
      })) {
    return false;
  }
  if (!session_.unanswered()->empty()) {
    Fail("some requests were never answered");
  }
  // The engine closes the connection after its last line.
  switch (session_.WaitFor([] { return false; })) {
    case WaitResult::kTimedOut:
      return TimedOut("the engine to close the connection");
    // The condition is never true, so the wait is left to end by the time limit or by the closed
    // connection; kDone is here to complete the switch.
    case WaitResult::kDone:
    case WaitResult::kEnded:
      break;
  }
  // Closing this side lets the engine finish its close at once.
  session_.Disconnect();
  base::Process& velmo = session_.process();
  // Uses all that is left of the run, not kEndWait; when that is gone, Abort kills the process.
  if (!velmo.Wait(TimeLeft(deadline_))) return TimedOut("velmo.exe to exit");
  Print("velmo.exe: " + velmo.DescribeEnd());
  if (velmo.exit_code() != 0) Fail("expected exit code 0");
  return true;
}

int DemoRun::Run() {
  if (!Start() || !AwaitStartUp() || !Converse() || !ShowInfo()) {
    return Abort(abort_reason_, abort_timed_out_);
  }
  // Neither of these two can end the run: their faults are counted, and velmo.exe is still asked
  // to close. The picture needs the window, so it comes before the close.
  ShowHeartbeats();
  TakePicture();
  if (!CloseAndWait()) return Abort(abort_reason_, abort_timed_out_);
  Print("");
  if (failures_ != 0) {
    Print("demo: " + std::to_string(failures_) + " step(s) failed");
    return 1;
  }
  Print("demo: ok");
  return 0;
}

}  // namespace

int RunDemo(const DemoOptions& options) {
  // A reader of the transcript that goes away must not end this process
  // before it has ended velmo.exe.
  IgnoreBrokenPipes();
  DemoRun run(options);
  return run.Run();
}

}  // namespace stand_in
