// End-to-end tests of the bundle's real velmo.exe, driven over the stand-in
// engine's peer connection: this test plays the Dart side and checks what the
// host does through the engine's reports alone. Built in both trees: on Linux
// it runs velmo.exe under Wine, on Windows (and under Wine) as it is.
//
// Inputs (environment): VELMO_BUNDLE_DIR, the bundle folder; VELMO_LAUNCHER,
// velmo-launch.exe (starts velmo.exe with arguments a UTF-8 command line
// cannot carry); VELMO_HEARTBEAT_SCHEMA, the heartbeat file's schema; on
// Linux, DISPLAY and WINEPREFIX as tools/wine-keep-alive.sh sets them.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "flatbuffers/idl.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "host/testing/expected_registrars.h"
#include "stand_in/common/json.h"
#include "stand_in/peer/demo_script.h"
#include "stand_in/peer/heartbeat_files.h"
#include "stand_in/peer/system.h"
#include "stand_in/peer/velmo_session.h"
#include "stand_in/protocol/peer_protocol.h"

namespace stand_in {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// The limit for one velmo.exe run.
constexpr auto kRunLimit = std::chrono::seconds(90);

constexpr uint32_t kFontChange = 0x001D;  // WM_FONTCHANGE

using test::kBuiltInPlugin;
using test::kRegistrarOrder;

std::string CoreChannel(std::string_view method) {
  return std::string(kCoreChannelPrefix) + std::string(method);
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// ---- Standard-format bytes, written out by hand --------------------------

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A string shorter than 254 bytes: type 7, one size byte, UTF-8.
Bytes Str(std::string_view text) {
  Bytes bytes(2 + text.size());
  bytes[0] = 0x07;
  bytes[1] = static_cast<uint8_t>(text.size());
  std::copy(text.begin(), text.end(), bytes.begin() + 2);
  return bytes;
}

// ---- The run ----------------------------------------------------------------

class VelmoEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bundle_dir_ = Environment("VELMO_BUNDLE_DIR");
    ASSERT_FALSE(bundle_dir_.empty()) << "VELMO_BUNDLE_DIR is not set";
    std::string no_screen;
    ASSERT_TRUE(HasScreen(&no_screen)) << no_screen;
  }

  void TearDown() override {
    if (session_ != nullptr && session_->started() &&
        !session_->process().ended()) {
      session_->process().Kill();
    }
  }

  // Starts velmo.exe with `arguments` after `--peer=...` and waits until its
  // window is shown.
  void Launch(std::vector<std::string> arguments = {},
              bool through_launcher = false) {
    SessionOptions options;
    options.bundle_dir = bundle_dir_;
    options.arguments = std::move(arguments);
    if (through_launcher) {
      options.launcher = Environment("VELMO_LAUNCHER");
      ASSERT_FALSE(options.launcher.empty()) << "VELMO_LAUNCHER is not set";
    }
    options.deadline = Clock::now() + kRunLimit;
    session_ = std::make_unique<VelmoSession>(std::move(options));
    std::string error;
    bool timed_out = false;
    ASSERT_TRUE(session_->Start([](const std::string&) {}, &error, &timed_out))
        << error;
    AwaitOrFail("the window to be shown",
                [this] { return session_->HasEvent("window_shown"); });
  }

  void AwaitOrFail(const std::string& what, const std::function<bool()>& done) {
    const VelmoSession::WaitResult result = session_->WaitFor(done);
    ASSERT_EQ(result, VelmoSession::WaitResult::kDone)
        << "waiting for " << what << ": "
        << (result == VelmoSession::WaitResult::kTimedOut
                ? std::string("timed out")
                : session_->connection_problem());
  }

  void Write(const std::string& line) {
    std::string error;
    ASSERT_TRUE(session_->Write(line, &error)) << error;
  }

  // Sends `bytes` on `channel` from the Dart side; the host's answer.
  EngineResponse Call(const std::string& channel, const OptionalBytes& bytes) {
    const int64_t id = session_->NextId();
    Write(WriteLine(PeerSend{id, channel, bytes}));
    AwaitOrFail("the answer on " + channel,
                [&] { return session_->responses().count(id) != 0; });
    const auto found = session_->responses().find(id);
    return found == session_->responses().end() ? EngineResponse()
                                                : found->second;
  }

  // The answer's bytes; none and an unhandled send both read as empty, which
  // no expected answer is.
  static Bytes AnswerBytes(const EngineResponse& response) {
    return response.bytes.value_or(Bytes());
  }

  PeerState Info() {
    const int64_t id = session_->NextId();
    Write(WriteLine(PeerInfoRequest{id}));
    AwaitOrFail("the state", [&] { return session_->infos().count(id) != 0; });
    const auto found = session_->infos().find(id);
    return found == session_->infos().end() ? PeerState() : found->second;
  }

  EngineWindowMessage SendWindowMessage(uint32_t msg, bool consume,
                                        int64_t result) {
    PeerWindowMessage command;
    command.id = session_->NextId();
    command.msg = msg;
    command.consume = consume;
    command.result = result;
    Write(WriteLine(command));
    const int64_t id = command.id;
    AwaitOrFail("the window message's answer",
                [&] { return session_->window_messages().count(id) != 0; });
    const auto found = session_->window_messages().find(id);
    return found == session_->window_messages().end() ? EngineWindowMessage()
                                                      : found->second;
  }

  // Asks the engine to close the window and waits for velmo.exe to end;
  // its exit code, or -1.
  int CloseAndWait() {
    std::string error;
    EXPECT_TRUE(session_->Write(WriteLine(PeerClose{}), &error)) << error;
    const auto ended = [this] {
      return session_->HasEvent("engine_destroyed") &&
             session_->unanswered().has_value();
    };
    EXPECT_EQ(session_->WaitFor(ended), VelmoSession::WaitResult::kDone)
        << "the engine did not report its end";
    session_->Disconnect();
    const std::optional<int64_t> exit_code =
        session_->process().Wait(TimeLeft(session_->options().deadline));
    return exit_code ? static_cast<int>(*exit_code) : -1;
  }

  std::vector<std::string> EventNames() const {
    std::vector<std::string> names;
    for (const EngineEvent& event : session_->events()) {
      names.emplace_back(EventName(event));
    }
    return names;
  }

  // The plugins of the "registrar" events, in order.
  std::vector<std::string> RegisteredPlugins() const {
    std::vector<std::string> plugins;
    for (const EngineEvent& event : session_->events()) {
      if (const auto* registrar = std::get_if<RegistrarEvent>(&event)) {
        plugins.push_back(registrar->plugin);
      }
    }
    return plugins;
  }

  std::string bundle_dir_;
  std::unique_ptr<VelmoSession> session_;
};

size_t IndexOf(const std::vector<std::string>& names, std::string_view name) {
  return static_cast<size_t>(std::find(names.begin(), names.end(), name) -
                             names.begin());
}

TEST_F(VelmoEndToEndTest, ShowsItsWindowOnceAfterTheFirstFrame) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  const std::optional<EngineHello>& hello = session_->hello();
  ASSERT_TRUE(hello.has_value());
  EXPECT_EQ(hello->assets_path, "data\\flutter_assets");
  EXPECT_EQ(hello->icu_data_path, "data\\icudtl.dat");
  EXPECT_EQ(hello->aot_library_path, "data\\app.so");
  EXPECT_THAT(hello->arguments, ElementsAre(session_->peer_argument()));

  // Let any further frames and visibility changes arrive.
  session_->WaitFor([] { return false; },
                    Clock::now() + std::chrono::milliseconds(1500));
  const std::vector<std::string> names = EventNames();
  const size_t view_created = IndexOf(names, "view_created");
  const size_t first_frame = IndexOf(names, "first_frame");
  const size_t shown = IndexOf(names, "window_shown");
  ASSERT_LT(shown, names.size());
  EXPECT_LT(view_created, first_frame);
  EXPECT_LT(first_frame, shown);
  EXPECT_EQ(std::count(names.begin(), names.end(), "window_shown"), 1);

  const PeerState state = Info();
  EXPECT_EQ(state.title, "Velmo");
  EXPECT_EQ(state.class_name, "FLUTTER_RUNNER_WIN32_WINDOW");
  EXPECT_TRUE(state.visible);
  EXPECT_GE(state.frames, 1);
  // Placed at (10, 10) with 1280 x 720 logical pixels.
  const auto physical = [&](int64_t logical) {
    return static_cast<int64_t>(logical * (state.dpi / 96.0));
  };
  EXPECT_THAT(state.window_rect, ElementsAre(physical(10), physical(10),
                                             physical(1280), physical(720)));
  // The view was made at the size of the client area.
  const auto& view = std::get<ViewCreatedEvent>(
      session_->events()[IndexOf(names, "view_created")]);
  EXPECT_EQ(view.width, state.client_size[0]);
  EXPECT_EQ(view.height, state.client_size[1]);
  EXPECT_EQ(CloseAndWait(), 0);
}

TEST_F(VelmoEndToEndTest, RegistersThePluginTableInOrderAndEachPluginAnswers) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  EXPECT_THAT(RegisteredPlugins(), ElementsAreArray(kRegistrarOrder));
  EXPECT_THAT(Info().registrars, ElementsAreArray(kRegistrarOrder));

  for (const char* plugin : kRegistrarOrder) {
    if (std::string_view(plugin) == kBuiltInPlugin) continue;
    SCOPED_TRACE(plugin);
    const EngineResponse response =
        Call("velmo.stand_in/" + std::string(plugin), Bytes{0x00});
    EXPECT_FALSE(response.unhandled);
    EXPECT_EQ(AnswerBytes(response), Str(plugin));
  }
  EXPECT_EQ(CloseAndWait(), 0);
}

TEST_F(VelmoEndToEndTest, TheEngineSeesWindowMessagesBeforeTheHost) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  const int64_t reloads = Info().font_reloads;

  // Consumed by the engine: the host's font reload does not run.
  const EngineWindowMessage consumed = SendWindowMessage(kFontChange, true, 7);
  EXPECT_TRUE(consumed.consumed);
  EXPECT_EQ(consumed.result, 7);
  EXPECT_EQ(Info().font_reloads, reloads);

  // Passed on: the host reloads the engine's fonts and answers 0.
  const EngineWindowMessage passed = SendWindowMessage(kFontChange, false, 7);
  EXPECT_FALSE(passed.consumed);
  EXPECT_EQ(passed.result, 0);
  EXPECT_EQ(Info().font_reloads, reloads + 1);
  EXPECT_EQ(CloseAndWait(), 0);
}

// The arguments reach the engine as UTF-8, in order, an empty one kept in
// place and an unpaired surrogate as an empty string.
TEST_F(VelmoEndToEndTest, PassesItsArgumentsOnAsUtf8) {
  ASSERT_NO_FATAL_FAILURE(Launch(
      {"gr\\u00fc\\u00dfe \\u4e16\\u754c", "", "x\\ud800y", "--last"}, true));
  ASSERT_TRUE(session_->hello().has_value());
  EXPECT_THAT(session_->hello()->arguments,
              ElementsAre(session_->peer_argument(),
                          "gr\xC3\xBC\xC3\x9F"
                          "e \xE4\xB8\x96\xE7\x95\x8C",
                          "", "", "--last"));
  EXPECT_EQ(CloseAndWait(), 0);
}

TEST_F(VelmoEndToEndTest, ClosingDestroysTheRegistrarsAndExitsWithZero) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  EXPECT_EQ(CloseAndWait(), 0);

  // The engine ends after destroying all 27 registrars; the host's own
  // registrar (the built-in plugin's) is the one that asked to be told.
  const auto* last =
      std::get_if<EngineDestroyedEvent>(&session_->events().back());
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->registrars_destroyed, 27);
  EXPECT_EQ(last->destruction_handlers, 1);
  ASSERT_TRUE(session_->unanswered().has_value());
  EXPECT_THAT(*session_->unanswered(), ElementsAre());
  EXPECT_THAT(session_->faults(), ElementsAre());
}

// ---- firebase_core ----------------------------------------------------------

// The text of the JSON string member `key`, or "(none)".
std::string TextOf(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>()
                                                     : std::string("(none)");
}

// The whole text of a file, or empty.
std::string FileText(const std::string& path) {
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A heartbeat file as JSON, read with its schema by flatbuffers' own schema
// reader and JSON writer; or empty with a failure.
std::string HeartbeatAsJson(const std::string& file) {
  const std::string schema_path = Environment("VELMO_HEARTBEAT_SCHEMA");
  EXPECT_FALSE(schema_path.empty()) << "VELMO_HEARTBEAT_SCHEMA is not set";
  const std::string schema = FileText(schema_path);
  const std::string bytes = FileText(file);
  flatbuffers::Parser parser;
  parser.opts.strict_json = true;
  std::string json;
  if (schema.empty() || !parser.Parse(schema.c_str())) {
    ADD_FAILURE() << "cannot read the schema " << schema_path << ": "
                  << parser.error_;
    return json;
  }
  EXPECT_TRUE(flatbuffers::GenerateText(parser, bytes.data(), &json));
  return json;
}

TEST_F(VelmoEndToEndTest,
       AnswersFirebaseCoreByteForByteAndRecordsTheHeartbeat) {
  // A name of this run, so that no earlier run's file is found.
  const std::string app =
      "e2e-" + std::to_string(ProcessId()) + "-" +
      std::to_string(Clock::now().time_since_epoch().count() % 1000000);
  ASSERT_NO_FATAL_FAILURE(Launch());
  for (std::string_view method : kCoreMethods) {
    EXPECT_EQ(session_->handlers().count(CoreChannel(method)), 1u) << method;
  }

  // The options k, a, s, p with every optional field absent, under code 129.
  const Bytes options = Concat({{0x81, 0x0C, 0x0E},
                                Str("k"),
                                Str("a"),
                                Str("s"),
                                Str("p"),
                                Bytes(10, 0x00)});

  // No apps yet: [[]]. The Dart side sends no message for a call without
  // arguments.
  EXPECT_EQ(AnswerBytes(Call(CoreChannel("FirebaseCoreHostApi.initializeCore"),
                             std::nullopt)),
            (Bytes{0x0C, 0x01, 0x0C, 0x00}));

  // [name, options] answered [response] under code 130: name, options,
  // data collection (absent), plugin constants (empty map).
  const Bytes response =
      Concat({{0x82, 0x0C, 0x04}, Str(app), options, {0x00, 0x0D, 0x00}});
  EXPECT_EQ(AnswerBytes(Call(CoreChannel("FirebaseCoreHostApi.initializeApp"),
                             Concat({{0x0C, 0x02}, Str(app), options}))),
            Concat({{0x0C, 0x01}, response}));
  EXPECT_EQ(AnswerBytes(Call(CoreChannel("FirebaseCoreHostApi.initializeCore"),
                             std::nullopt)),
            Concat({{0x0C, 0x01, 0x0C, 0x01}, response}));

  const std::string text =
      "Options resources are not available on this platform.";
  EXPECT_EQ(
      AnswerBytes(Call(CoreChannel("FirebaseCoreHostApi.optionsFromResource"),
                       std::nullopt)),
      Concat({{0x0C, 0x03},
              Str("options-from-resource-unavailable"),
              Str(text),
              {0x00}}));
  for (const char* setting :
       {"FirebaseAppHostApi.setAutomaticDataCollectionEnabled",
        "FirebaseAppHostApi.setAutomaticResourceManagementEnabled"}) {
    EXPECT_EQ(AnswerBytes(Call(CoreChannel(setting),
                               Concat({{0x0C, 0x02}, Str(app), {0x01}}))),
              (Bytes{0x0C, 0x01, 0x00}))
        << setting;
  }

  // The runtime records today's heartbeat for the new app in its own file.
  const std::string today = TodayUtc();
  std::string path;
  const auto recorded = [&] {
    for (const std::string& folder : HeartbeatFolders()) {
      const std::string candidate = folder + "/" + HeartbeatFileName(app);
      std::vector<uint8_t> bytes;
      std::string error;
      HeartbeatRecord content;
      if (ReadWholeFile(candidate, kMaxHeartbeatFileSize, &bytes, &error) &&
          ReadHeartbeatLog(bytes.data(), bytes.size(), &content) &&
          content.last_date == today) {
        path = candidate;
        return true;
      }
    }
    return false;
  };
  const auto heartbeat_deadline = Clock::now() + std::chrono::seconds(20);
  while (!recorded() && Clock::now() < heartbeat_deadline) {
    session_->WaitFor([] { return false; },
                      Clock::now() + std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(path.empty())
      << "no heartbeat file of " << app << " for " << today;
  // This run's file goes at the end, whatever the outcome.
  struct RemoveAtEnd {
    const std::string& path;
    ~RemoveAtEnd() {
      std::error_code ignored;
      std::filesystem::remove(std::filesystem::u8path(path), ignored);
    }
  } remove_at_end{path};

  EXPECT_EQ(AnswerBytes(Call(CoreChannel("FirebaseAppHostApi.delete"),
                             Concat({{0x0C, 0x01}, Str(app)}))),
            (Bytes{0x0C, 0x01, 0x00}));
  EXPECT_EQ(CloseAndWait(), 0);

  // flatbuffers' own reader, which this project did not write, reads the
  // same record.
  Json decoded;
  std::string error;
  ASSERT_TRUE(ParseJson(HeartbeatAsJson(path), &decoded, &error)) << error;
  EXPECT_EQ(TextOf(decoded, "last_date"), today);
  const Json entries = decoded.value("entries", Json());
  ASSERT_TRUE(entries.is_array());
  ASSERT_EQ(entries.size(), 1u);
  const Json& entry = entries[0];
  EXPECT_THAT(TextOf(entry, "user_agent"),
              HasSubstr("flutter-fire-core/3.15.2"));
  const Json dates = entry.value("dates", Json());
  ASSERT_TRUE(dates.is_array());
  ASSERT_EQ(dates.size(), 1u);
  EXPECT_EQ(dates[0], today);
}

}  // namespace
}  // namespace stand_in
