#include "stand_in/peer/demo.h"

#include <algorithm>
#include <csignal>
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

#include "stand_in/common/hex.h"
#include "stand_in/common/json.h"
#include "stand_in/common/value_notation.h"
#include "stand_in/peer/child_process.h"
#include "stand_in/peer/engine_lines.h"
#include "stand_in/peer/envelope.h"
#include "stand_in/peer/heartbeat_files.h"
#include "stand_in/peer/velmo_session.h"

namespace stand_in {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kChannelPrefix =
    "dev.flutter.pigeon.firebase_core_platform_interface.";

// The firebase_core channels by their short names (the part after
// kChannelPrefix), in the order the plugin registers them.
constexpr std::string_view kInitializeApp = "FirebaseCoreHostApi.initializeApp";
constexpr std::string_view kInitializeCore =
    "FirebaseCoreHostApi.initializeCore";
constexpr std::string_view kOptionsFromResource =
    "FirebaseCoreHostApi.optionsFromResource";
constexpr std::string_view kSetDataCollection =
    "FirebaseAppHostApi.setAutomaticDataCollectionEnabled";
constexpr std::string_view kSetResourceManagement =
    "FirebaseAppHostApi.setAutomaticResourceManagementEnabled";
constexpr std::string_view kDelete = "FirebaseAppHostApi.delete";
constexpr std::string_view kCoreChannels[] = {
    kInitializeApp,     kInitializeCore,        kOptionsFromResource,
    kSetDataCollection, kSetResourceManagement, kDelete};

constexpr char kCorePluginName[] = "FirebaseCorePluginCApi";
constexpr char kDefaultApp[] = "__FIRAPP_DEFAULT";
constexpr char kSecondaryApp[] = "velmo-secondary";

// The requests, in the value notation. Options are the 14 positions api_key,
// app_id, messaging_sender_id, project_id, (unused), database_url,
// storage_bucket, (unused), tracking_id, (five unused).
constexpr char kInitializeDefaultApp[] =
    R"(["__FIRAPP_DEFAULT",{"options":["AIzaSyVelmoDemoDefaultKey0000000000000",)"
    R"("1:725108431:windows:5f3e9b1d0c2a","725108431","velmo-demo",null,)"
    R"("https://velmo-demo.firebaseio.com","velmo-demo.appspot.com",null,null,)"
    R"(null,null,null,null,null]}])";
constexpr char kInitializeSecondaryApp[] =
    R"(["velmo-secondary",{"options":["AIzaSyVelmoDemoSecondaryKey00000000000",)"
    R"("1:725108431:windows:8c2a4e7019fd","725108431","velmo-secondary",null,)"
    R"(null,null,null,"UA-725108431-2",null,null,null,null,null]}])";
constexpr char kEnableForSecondary[] = R"(["velmo-secondary",true])";
constexpr char kSecondaryOnly[] = R"(["velmo-secondary"])";

// How long one reply may take before its step counts as failed; the run then
// goes on.
constexpr auto kReplyWait = std::chrono::seconds(20);
// How long the apps' heartbeat files may take to show today's date.
constexpr auto kHeartbeatWait = std::chrono::seconds(20);
constexpr auto kHeartbeatPollInterval = std::chrono::milliseconds(100);
// How long the screenshot tool may run.
constexpr auto kScreenshotWait = std::chrono::seconds(30);
// How long velmo.exe may take to end by itself after the connection broke.
constexpr auto kEndWait = std::chrono::seconds(10);

void Print(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string Quote(std::string_view text) {
  std::string quoted;
  AppendJsonString(text, &quoted);
  return quoted;
}

std::string Join(const std::vector<std::string>& items) {
  std::string joined;
  for (const std::string& item : items) {
    if (!joined.empty()) joined += ", ";
    joined += item;
  }
  return joined;
}

std::string IntList(const int64_t* values, size_t count) {
  std::string list = "[";
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) list += ',';
    list += std::to_string(values[i]);
  }
  return list + "]";
}

// The app names in a list of initialise responses in the notation; none
// when `value` is not such a list.
std::optional<std::vector<std::string>> ResponseNames(const JsonValue& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<std::string> names;
  for (const JsonValue& element : value.array()) {
    const JsonValue* response = element.Find("response");
    if (response == nullptr || !response->is_array() ||
        response->array().empty() || !response->array()[0].is_string()) {
      return std::nullopt;
    }
    names.push_back(response->array()[0].string_value());
  }
  return names;
}

// What a step expects of its reply: empty when the reply is as expected,
// otherwise one line saying what is wrong.
using Expectation = std::function<std::string(const Envelope&)>;

std::string NotSuccess(const Envelope& envelope) {
  return envelope.kind == Envelope::Kind::kSuccess
             ? std::string()
             : "expected a success envelope";
}

// A success holding the initialise responses of exactly `names`, in order.
Expectation ExpectApps(std::vector<std::string> names) {
  return [names = std::move(names)](const Envelope& envelope) {
    if (std::string problem = NotSuccess(envelope); !problem.empty()) {
      return problem;
    }
    const auto listed = ResponseNames(envelope.value);
    if (!listed) return std::string("expected a list of initialise responses");
    if (*listed != names) {
      return "expected the apps [" + Join(names) + "], got [" + Join(*listed) +
             "]";
    }
    return std::string();
  };
}

// A success holding the initialise response of the app `name`.
Expectation ExpectResponseFor(std::string name) {
  return [name = std::move(name)](const Envelope& envelope) {
    if (std::string problem = NotSuccess(envelope); !problem.empty()) {
      return problem;
    }
    JsonValue::Array one;
    one.push_back(envelope.value);
    const auto listed = ResponseNames(JsonValue(std::move(one)));
    if (!listed || *listed != std::vector<std::string>{name}) {
      return "expected the initialise response of " + Quote(name);
    }
    return std::string();
  };
}

// A success without a value: [null].
Expectation ExpectNull() {
  return [](const Envelope& envelope) {
    if (std::string problem = NotSuccess(envelope); !problem.empty()) {
      return problem;
    }
    return envelope.value.is_null() ? std::string()
                                    : std::string("expected no value");
  };
}

Expectation ExpectError() {
  return [](const Envelope& envelope) {
    return envelope.kind == Envelope::Kind::kError
               ? std::string()
               : std::string("expected an error envelope");
  };
}

// A message in the notation, for the transcript.
std::string NotationOf(const OptionalBytes& bytes) {
  if (!bytes) return "(no message)";
  static const uint8_t kNoBytes = 0;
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
  bool Call(std::string_view method, const char* request,
            const Expectation& expect);
  bool ShowInfo();
  void ShowHeartbeats();
  void TakeScreenshot();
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
  Deadline StepDeadline(std::chrono::seconds limit) const {
    return std::min(deadline_, Deadline(Clock::now() + limit));
  }

  const DemoOptions& options_;
  const Deadline deadline_;
  VelmoSession session_;

  int failures_ = 0;
  std::string abort_reason_;
  bool abort_timed_out_ = false;
  std::optional<PeerState> state_;
};

DemoRun::DemoRun(const DemoOptions& options)
    : options_(options),
      deadline_(Clock::now() + options.timeout),
      session_(SessionOptions{options.bundle_dir, {}, {}, deadline_}) {
  session_.set_line_observer([this](const EngineLine& line) { Show(line); });
  session_.set_fault_observer([this](const std::string& fault) { Fail(fault); });
}

void DemoRun::Fail(const std::string& what) {
  ++failures_;
  Print("  FAILED: " + what);
}

int DemoRun::Abort(const std::string& why, bool timed_out) {
  Print("FAILED: " + why);
  std::fprintf(stderr, "velmo-peer demo: %s\n", why.c_str());
  if (session_.started() && !session_.process().ended()) {
    ChildProcess& velmo = session_.process();
    if (!timed_out && velmo.Wait(StepDeadline(kEndWait))) {
      Print("velmo.exe: " + velmo.DescribeEnd());
    } else {
      Print("killing velmo.exe (pid " + std::to_string(velmo.pid()) + ")");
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
    const PeerHello& h = hello->hello;
    std::vector<std::string> arguments;
    for (const std::string& argument : h.arguments) {
      arguments.push_back(Quote(argument));
    }
    Print("hello: entrypoint " + Quote(h.entrypoint) + ", arguments [" +
          Join(arguments) + "]");
    Print("  assets " + Quote(h.assets_path) + ", ICU data " +
          Quote(h.icu_data_path) + ", AOT library " +
          Quote(h.aot_library_path));
    const std::string& peer_argument = session_.peer_argument();
    if (std::find(h.arguments.begin(), h.arguments.end(), peer_argument) ==
        h.arguments.end()) {
      Fail("the entrypoint arguments lack " + Quote(peer_argument));
    }
  } else if (auto* event = std::get_if<EngineEvent>(&parsed)) {
    OnEvent(*event);
  } else if (auto* message = std::get_if<EngineMessage>(&parsed)) {
    Print("message from the host #" + std::to_string(message->id) + " on " +
          message->channel + ": " + NotationOf(message->bytes));
    if (message->expects_reply) {
      // The Dart side has no handler for it: an empty reply.
      if (Send(ReplyLine(message->id, std::nullopt))) {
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
  if (event.name == "view_created") {
    Print("event view_created " + std::to_string(event.width) + "x" +
          std::to_string(event.height));
    return;
  }
  if (event.name == "engine_destroyed" && event.registrars_destroyed >= 0) {
    Print("event engine_destroyed (registrars destroyed: " +
          std::to_string(event.registrars_destroyed) +
          ", destruction handlers run: " +
          std::to_string(event.destruction_handlers) + ")");
    return;
  }
  Print("event " + event.name +
        (event.subject.empty() ? std::string() : " " + event.subject));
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
  return timed_out ? TimedOut("velmo.exe to connect") : Broken(error);
}

bool DemoRun::AwaitStartUp() {
  if (!Await("the engine's hello",
             [this] { return session_.hello().has_value(); })) {
    return false;
  }
  const bool channels_ready = Await("the firebase_core channels", [this] {
    for (std::string_view channel : kCoreChannels) {
      if (session_.handlers().count(std::string(kChannelPrefix) +
                                    std::string(channel)) == 0) {
        return false;
      }
    }
    return true;
  });
  return channels_ready &&
         Await("the first frame",
               [this] { return session_.HasEvent("first_frame"); }) &&
         Await("the window to be shown",
               [this] { return session_.HasEvent("window_shown"); });
}

bool DemoRun::Call(std::string_view method, const char* request,
                   const Expectation& expect) {
  const int64_t id = session_.NextId();
  OptionalBytes bytes;
  std::string shown = "(no message)";
  if (request != nullptr) {
    std::vector<uint8_t> encoded;
    std::string error;
    JsonValue notation;
    if (!ParseJson(request, &notation, &error) ||
        !EncodeNotation(request, &encoded, &error)) {
      Print("#" + std::to_string(id) + " " + std::string(method));
      Fail("cannot encode the request: " + error);
      return true;
    }
    bytes = std::move(encoded);
    shown = ToJson(notation);
  }
  Print("");
  Print("#" + std::to_string(id) + " " + std::string(method));
  Print("  request: " + shown);
  if (!Send(SendLine(id, std::string(kChannelPrefix) + std::string(method),
                     bytes))) {
    return false;
  }
  switch (session_.WaitFor(
      [this, id] { return session_.responses().count(id) != 0; },
      StepDeadline(kReplyWait))) {
    case WaitResult::kDone:
      break;
    case WaitResult::kTimedOut:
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
    if (const auto names = ResponseNames(envelope.value)) {
      Print("  apps:    " +
            (names->empty() ? std::string("none") : Join(*names)));
    }
  }
  if (const std::string problem = expect(envelope); !problem.empty()) {
    Fail(problem);
  }
  return true;
}

bool DemoRun::Converse() {
  return Call(kInitializeCore, nullptr, ExpectApps({})) &&
         Call(kInitializeApp, kInitializeDefaultApp,
              ExpectResponseFor(kDefaultApp)) &&
         Call(kInitializeApp, kInitializeSecondaryApp,
              ExpectResponseFor(kSecondaryApp)) &&
         Call(kInitializeCore, nullptr,
              ExpectApps({kSecondaryApp, kDefaultApp})) &&
         Call(kOptionsFromResource, nullptr, ExpectError()) &&
         Call(kSetDataCollection, kEnableForSecondary, ExpectNull()) &&
         Call(kSetResourceManagement, kEnableForSecondary, ExpectNull()) &&
         Call(kDelete, kSecondaryOnly, ExpectNull());
}

bool DemoRun::ShowInfo() {
  const int64_t id = session_.NextId();
  if (!Send(InfoRequestLine(id))) return false;
  if (!Await("the engine's state",
             [this, id] { return session_.infos().count(id) != 0; })) {
    return false;
  }
  state_ = session_.infos().at(id);
  const PeerState& state = *state_;
  Print("");
  Print("info");
  Print("  title " + Quote(state.title) + ", class " + Quote(state.class_name) +
        ", visible " + (state.visible ? "true" : "false") + ", dpi " +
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

  if (state.title != "Velmo") Fail("expected the title \"Velmo\"");
  if (!state.visible) Fail("expected the window to be visible");
  if (std::find(state.registrars.begin(), state.registrars.end(),
                kCorePluginName) == state.registrars.end()) {
    Fail("expected the registrar " + Quote(kCorePluginName));
  }
  for (std::string_view channel : kCoreChannels) {
    const std::string name = std::string(kChannelPrefix) + std::string(channel);
    if (!std::binary_search(state.channels.begin(), state.channels.end(),
                            name)) {
      Fail("expected a handler on " + name);
    }
  }
  return true;
}

void DemoRun::ShowHeartbeats() {
  const std::string prefix = WinePrefix();
  const std::string today = TodayUtc();
  Print("");
  Print("heartbeats (today is " + today + " UTC), Wine prefix " + prefix);
  const Deadline deadline = StepDeadline(kHeartbeatWait);
  for (const char* app : {kDefaultApp, kSecondaryApp}) {
    const std::string file_name = HeartbeatFileName(app);
    std::string path;
    std::string problem = "no " + file_name + " in any user's folder";
    HeartbeatContent content;
    size_t size = 0;
    bool current = false;
    // The runtime writes the file on its own thread soon after the app is
    // created; look again until it holds today or the wait is over.
    for (;;) {
      for (const std::string& directory : HeartbeatDirectories(prefix)) {
        const std::string candidate = directory + "/" + file_name;
        std::vector<uint8_t> bytes;
        std::string error;
        if (!ReadWholeFile(candidate, kMaxHeartbeatFileSize, &bytes, &error)) {
          continue;
        }
        path = candidate;
        size = bytes.size();
        if (!ReadHeartbeatLog(bytes.data(), bytes.size(), &content)) {
          problem = path + " is not a heartbeat log (" + std::to_string(size) +
                    " bytes)";
          continue;
        }
        // The runtime records nothing while the file holds today or a later
        // day (a clock set back).
        current = content.last_date >= today;
        problem =
            path + " records " + Quote(content.last_date) + " as its last date";
        if (current) break;
      }
      if (current || Clock::now() >= deadline) break;
      std::this_thread::sleep_for(kHeartbeatPollInterval);
    }
    if (!current) {
      Print("  " + file_name);
      Fail(problem);
      continue;
    }
    Print("  " + path + " (" + std::to_string(size) + " bytes)");
    Print("    last_date " + Quote(content.last_date) +
          (content.last_date == today ? "" : " (later than today)"));
    for (const HeartbeatEntryContent& entry : content.entries) {
      std::vector<std::string> dates;
      for (const std::string& date : entry.dates) dates.push_back(Quote(date));
      Print("    " + Quote(entry.user_agent) + ": " + Join(dates));
    }
  }
}

void DemoRun::TakeScreenshot() {
  if (options_.screenshot_path.empty()) return;
  Print("");
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    Print("screenshot: " + options_.screenshot_path);
    Fail("DISPLAY is not set; there is no screen to take the picture from");
    return;
  }
  const std::filesystem::path path(options_.screenshot_path);
  std::error_code error_code;
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), error_code);
  }
  std::filesystem::remove(path, error_code);

  // The top-level window's rectangle, kept on the screen.
  const int64_t* rect = state_->window_rect;
  const int64_t x = std::max<int64_t>(0, rect[0]);
  const int64_t y = std::max<int64_t>(0, rect[1]);
  const int64_t width = rect[2] - (x - rect[0]);
  const int64_t height = rect[3] - (y - rect[1]);
  std::vector<std::string> command = {"import", "-display", display, "-window",
                                      "root"};
  std::string geometry = "the whole screen";
  if (width > 0 && height > 0) {
    const std::string crop = std::to_string(width) + "x" +
                             std::to_string(height) + "+" + std::to_string(x) +
                             "+" + std::to_string(y);
    command.insert(command.end(), {"-crop", crop, "+repage"});
    geometry = std::to_string(width) + "x" + std::to_string(height) + " at " +
               std::to_string(x) + "," + std::to_string(y);
  }
  command.push_back(options_.screenshot_path);
  std::string error;
  if (!RunToEnd(command, StepDeadline(kScreenshotWait), &error)) {
    Print("screenshot: " + options_.screenshot_path);
    Fail(error);
    return;
  }
  const auto size = std::filesystem::file_size(path, error_code);
  if (error_code || size == 0) {
    Print("screenshot: " + options_.screenshot_path);
    Fail("the screenshot tool wrote no picture");
    return;
  }
  Print("screenshot: " + options_.screenshot_path + " (" + geometry + ", " +
        std::to_string(size) + " bytes)");
}

bool DemoRun::CloseAndWait() {
  Print("");
  Print("close");
  if (!Send(CloseLine())) return false;
  if (!Await("the engine's end",
             [this] {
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
    case WaitResult::kDone:
    case WaitResult::kEnded:
      break;
  }
  // Closing this side lets the engine finish its close at once.
  session_.Disconnect();
  ChildProcess& velmo = session_.process();
  if (!velmo.Wait(deadline_)) return TimedOut("velmo.exe to exit");
  Print("velmo.exe: " + velmo.DescribeEnd());
  if (velmo.exit_code() != 0) Fail("expected exit code 0");
  return true;
}

int DemoRun::Run() {
  if (!Start() || !AwaitStartUp() || !Converse() || !ShowInfo()) {
    return Abort(abort_reason_, abort_timed_out_);
  }
  ShowHeartbeats();
  TakeScreenshot();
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
  std::signal(SIGPIPE, SIG_IGN);
  DemoRun run(options);
  return run.Run();
}

}  // namespace stand_in
