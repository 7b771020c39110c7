// The peer's side of the stand-in engine's line protocol: the engine's lines
// read into records, and the peer's commands written as lines. The engine's
// own side (stand_in/engine/peer_protocol.h) does the opposite two; together
// they cover both directions.
//
// Reading is strict about the members this side relies on (a missing or
// ill-typed member is an error) and ignores members it does not know. An
// event of an unknown name is accepted with its name only. Pure functions,
// safe on any bytes, callable from any thread.

#ifndef STAND_IN_PEER_ENGINE_LINES_H_
#define STAND_IN_PEER_ENGINE_LINES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "stand_in/engine/optional_bytes.h"
#include "stand_in/engine/peer_protocol.h"

namespace stand_in {

// {"op":"hello",...}: the engine's start parameters.
struct EngineHello {
  PeerHello hello;
};

// {"op":"event","name":...}. `subject` is the plugin of a "registrar" event
// and the channel of a "handler_set" or "handler_cleared" event; `width` and
// `height` belong to "view_created"; "engine_destroyed" may tell how many
// registrars went and how many destruction handlers ran (-1 when it does
// not).
struct EngineEvent {
  std::string name;
  std::string subject;
  int64_t width = 0;
  int64_t height = 0;
  int64_t registrars_destroyed = -1;
  int64_t destruction_handlers = -1;
};

// {"op":"response","id":N,"bytes":...} or {"op":"response","id":N,
// "unhandled":true}.
struct EngineResponse {
  int64_t id = 0;
  bool unhandled = false;
  OptionalBytes bytes;  // none when unhandled or when the host sent none
};

// {"op":"message",...}: the host sent a message to the Dart side.
struct EngineMessage {
  int64_t id = 0;
  std::string channel;
  OptionalBytes bytes;
  bool expects_reply = false;
};

// {"op":"info","id":N,<state>}.
struct EngineInfo {
  int64_t id = 0;
  PeerState state;
};

// {"op":"window_message","id":N,"result":R,"consumed":bool}.
struct EngineWindowMessage {
  int64_t id = 0;
  int64_t result = 0;
  bool consumed = false;
};

// {"op":"unanswered","ids":[...]}.
struct EngineUnanswered {
  std::vector<int64_t> ids;
};

// {"op":"error","message":"..."}.
struct EngineError {
  std::string message;
};

using EngineLine = std::variant<EngineHello, EngineEvent, EngineResponse,
                                EngineMessage, EngineInfo, EngineWindowMessage,
                                EngineUnanswered, EngineError>;

// Parses one line of the engine (without its '\n'). On a bad line returns
// false and sets `*error` to one line naming the fault.
bool ParseEngineLine(std::string_view line, EngineLine* out,
                     std::string* error);

// The peer's commands, each one complete line with its '\n'.
std::string SendLine(int64_t id, std::string_view channel,
                     const OptionalBytes& bytes);
std::string ReplyLine(int64_t id, const OptionalBytes& bytes);
std::string CloseLine();
std::string InfoRequestLine(int64_t id);
// Asks the engine to send `command.msg` to the top-level window, consumed by
// its hook first when `command.consume` is set.
std::string WindowMessageRequestLine(const PeerWindowMessage& command);

}  // namespace stand_in

#endif  // STAND_IN_PEER_ENGINE_LINES_H_
