// Test helpers over the stand-in engine's control interface: a test plays the
// Dart side in the peer protocol's own words. EngineLines collects the lines
// of the engines without a peer (the process's line sink) and reads them back
// into the protocol's structs; Send hands an engine a command of the Dart
// side. Beside them: the start properties of the bundle laid out beside the
// test executable. Waits pump the platform thread (testing/message_pump.h).
//
//   test::EngineLines lines;  // before the engine is created
//   ... create the engine ...
//   test::Deliver(engine, 1, "channel", {1, 2});
//   ASSERT_TRUE(test::PumpUntil([&] { return lines.Answered(1); }));
//   EXPECT_EQ(lines.Response(1).bytes, Bytes{...});

#ifndef STAND_IN_ENGINE_TESTING_STAND_IN_TESTING_H_
#define STAND_IN_ENGINE_TESTING_STAND_IN_TESTING_H_

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "engine_client/flutter_windows.h"
#include "stand_in/engine/stand_in_control.h"
#include "stand_in/protocol/peer_protocol.h"
#include "testing/message_pump.h"

namespace test {

using Bytes = std::vector<uint8_t>;

// A present pointer to `bytes`, also when there are none: an empty vector's
// data() may be absent, which the engine reads as an absent message.
inline const uint8_t* PresentData(const Bytes& bytes) {
  static const uint8_t kNoBytes = 0;
  return bytes.empty() ? &kNoBytes : bytes.data();
}

// The properties of an engine over the placeholder bundle beside the test
// executable (data\flutter_assets, data\icudtl.dat, data\app.so), with no
// entrypoint and no arguments.
inline FlutterDesktopEngineProperties BundleProperties() {
  FlutterDesktopEngineProperties properties = {};
  properties.assets_path = L"data\\flutter_assets";
  properties.icu_data_path = L"data\\icudtl.dat";
  properties.aot_library_path = L"data\\app.so";
  properties.dart_entrypoint = "";
  return properties;
}

// Hands `engine` one command of the Dart side, as its peer would.
inline bool Send(FlutterDesktopEngineRef engine,
                 const stand_in::PeerCommand& command) {
  std::string line = stand_in::WriteLine(command);
  line.pop_back();  // the '\n'
  return StandInEngineTakeLine(engine, line.data(), line.size());
}

// A "send" of `bytes` on `channel`; none stands for an absent pointer.
inline bool Deliver(FlutterDesktopEngineRef engine, int64_t id,
                    const std::string& channel,
                    const stand_in::OptionalBytes& bytes) {
  return Send(engine, stand_in::PeerSend{id, channel, bytes});
}

// A "reply" to the host message `id`.
inline bool Reply(FlutterDesktopEngineRef engine, int64_t id,
                  const stand_in::OptionalBytes& bytes) {
  return Send(engine, stand_in::PeerReply{id, bytes});
}

// An engine event as a name and a detail: the plugin, the channel, or
// "WIDTHxHEIGHT" of a view; empty for the others.
struct Event {
  std::string name;
  std::string detail;
  bool operator==(const Event& other) const {
    return name == other.name && detail == other.detail;
  }
};

inline Event EventOf(const stand_in::EngineEvent& event) {
  Event out{std::string(stand_in::EventName(event)), {}};
  if (const auto* e = std::get_if<stand_in::RegistrarEvent>(&event)) {
    out.detail = e->plugin;
  } else if (const auto* e = std::get_if<stand_in::HandlerSetEvent>(&event)) {
    out.detail = e->channel;
  } else if (const auto* e =
                 std::get_if<stand_in::HandlerClearedEvent>(&event)) {
    out.detail = e->channel;
  } else if (const auto* e = std::get_if<stand_in::ViewCreatedEvent>(&event)) {
    out.detail = std::to_string(e->width) + "x" + std::to_string(e->height);
  }
  return out;
}

// How the Dart side's message `id` was answered.
enum class ResponseState {
  kNone,       // not (yet): no "response" line
  kAnswered,   // the host answered; see `bytes`
  kUnhandled,  // no handler on the channel; the engine answered empty itself
};
struct Response {
  ResponseState state = ResponseState::kNone;
  stand_in::OptionalBytes bytes;
};

// Collects, while it lives, every line that the engines without a peer have
// for the Dart side (it is the process's line sink; one at a time), and reads
// them with the protocol's reader. Create it before the engine, so that it
// sees the engine's "hello". Its readers take the lines of all engines, or of
// one. Thread-safe.
class EngineLines {
 public:
  EngineLines() { StandInSetLineSink(&EngineLines::Take, this); }
  ~EngineLines() { StandInSetLineSink(nullptr, nullptr); }

  EngineLines(const EngineLines&) = delete;
  EngineLines& operator=(const EngineLines&) = delete;

  // The lines of the kind `Op` (an EngineLine alternative), in order.
  template <typename Op>
  std::vector<Op> All(FlutterDesktopEngineRef engine = nullptr) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Op> found;
    for (const auto& [from, line] : lines_) {
      if (engine != nullptr && from != engine) continue;
      if (const Op* op = std::get_if<Op>(&line)) found.push_back(*op);
    }
    return found;
  }

  std::vector<Event> Events(FlutterDesktopEngineRef engine = nullptr) const {
    std::vector<Event> events;
    for (const auto& event : All<stand_in::EngineEvent>(engine)) {
      events.push_back(EventOf(event));
    }
    return events;
  }
  // The events called `name`, in order.
  std::vector<Event> EventsNamed(
      const std::string& name, FlutterDesktopEngineRef engine = nullptr) const {
    std::vector<Event> named;
    for (Event& event : Events(engine)) {
      if (event.name == name) named.push_back(std::move(event));
    }
    return named;
  }
  bool Saw(const std::string& event_name) const {
    return !EventsNamed(event_name).empty();
  }

  // The latest answer to the Dart side's message `id`.
  Response ResponseTo(int64_t id) const {
    Response response;
    for (auto& line : All<stand_in::EngineResponse>()) {
      if (line.id != id) continue;
      response.state =
          line.unhandled ? ResponseState::kUnhandled : ResponseState::kAnswered;
      response.bytes = std::move(line.bytes);
    }
    return response;
  }
  bool Answered(int64_t id) const {
    return ResponseTo(id).state != ResponseState::kNone;
  }

  // What the host sent to the Dart side.
  std::vector<stand_in::EngineMessage> HostMessages() const {
    return All<stand_in::EngineMessage>();
  }

  // The ids of the "unanswered" lines, in order.
  std::vector<int64_t> Unanswered() const {
    std::vector<int64_t> ids;
    for (const auto& line : All<stand_in::EngineUnanswered>()) {
      ids.insert(ids.end(), line.ids.begin(), line.ids.end());
    }
    return ids;
  }

  // The "error" messages, in order.
  std::vector<std::string> Errors() const {
    std::vector<std::string> messages;
    for (const auto& line : All<stand_in::EngineError>()) {
      messages.push_back(line.message);
    }
    return messages;
  }

  // The arguments of the latest "hello".
  std::vector<std::string> Arguments() const {
    const auto hellos = All<stand_in::EngineHello>();
    return hellos.empty() ? std::vector<std::string>()
                          : hellos.back().arguments;
  }

  // Platform thread. Asks `engine` for its state ("info") and pumps until it
  // answers; none when it does not within the time limit.
  std::optional<stand_in::PeerState> Info(FlutterDesktopEngineRef engine) {
    const int64_t id = NextId();
    if (!Send(engine, stand_in::PeerInfoRequest{id})) return std::nullopt;
    std::optional<stand_in::PeerState> state;
    PumpUntil([&] {
      for (const auto& info : All<stand_in::EngineInfo>(engine)) {
        if (info.id == id) state = info.state;
      }
      return state.has_value();
    });
    return state;
  }

  // Platform thread. The state Info gives; an empty one (no title, no
  // frames) when the engine does not answer.
  stand_in::PeerState State(FlutterDesktopEngineRef engine) {
    return Info(engine).value_or(stand_in::PeerState{});
  }

  // Platform thread. Sends `message` as a "window_message" and pumps until
  // the engine answers; none when it does not within the time limit.
  std::optional<stand_in::EngineWindowMessage> WindowMessage(
      FlutterDesktopEngineRef engine, stand_in::PeerWindowMessage message) {
    message.id = NextId();
    if (!Send(engine, message)) return std::nullopt;
    std::optional<stand_in::EngineWindowMessage> answer;
    PumpUntil([&] {
      for (const auto& line : All<stand_in::EngineWindowMessage>(engine)) {
        if (line.id == message.id) answer = line;
      }
      return answer.has_value();
    });
    return answer;
  }

 private:
  static void Take(void* context, FlutterDesktopEngineRef engine,
                   const char* line, size_t size) {
    auto* self = static_cast<EngineLines*>(context);
    std::string_view text(line, size);
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    stand_in::EngineLine read;
    std::string error;
    if (!stand_in::ReadEngineLine(text, &read, &error)) {
      read = stand_in::EngineError{"unreadable engine line: " + error};
    }
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->lines_.emplace_back(engine, std::move(read));
  }

  int64_t NextId() {
    std::lock_guard<std::mutex> lock(mutex_);
    return next_id_++;
  }

  mutable std::mutex mutex_;
  // Guarded by mutex_.
  std::vector<std::pair<FlutterDesktopEngineRef, stand_in::EngineLine>> lines_;
  // The ids of this object's own commands, apart from a test's. Guarded by
  // mutex_.
  int64_t next_id_ = int64_t{1} << 40;
};

}  // namespace test

#endif  // STAND_IN_ENGINE_TESTING_STAND_IN_TESTING_H_
