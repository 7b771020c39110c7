// The peer protocol of the stand-in engine: the lines that travel between the
// engine and the peer process that plays the Dart side, in both directions.
// Each line is one JSON object with a member "op", UTF-8, ended by '\n'.
// Message bytes travel as lower-case hex text, and null stands for an absent
// byte pointer (which is different from "", zero bytes at a present pointer).
//
// Every op has a struct below, and every struct one writer (WriteLine) and one
// reader (ReadEngineLine for the engine's lines, ReadPeerCommand for the
// peer's). Both are derived from one list of members per op in
// peer_protocol.cc, so that a change of the protocol is one edit there.
//
// Writing is compact (no whitespace) with the members in the order listed
// here. Reading is strict about the members an op has (a missing or ill-typed
// member is an error) and ignores members it does not know; an event of a
// name this side does not know is read with its name only. Failures come back
// as one line of text. Pure functions, safe on any bytes, callable from any
// thread; the structs are plain data.

#ifndef STAND_IN_PROTOCOL_PEER_PROTOCOL_H_
#define STAND_IN_PROTOCOL_PEER_PROTOCOL_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "stand_in/protocol/optional_bytes.h"

namespace stand_in {

// ---- Engine to peer --------------------------------------------------------

// "hello": the start parameters as the engine received them (paths in UTF-8).
struct EngineHello {
  std::string assets_path;
  std::string icu_data_path;
  std::string aot_library_path;
  std::string entrypoint;
  std::vector<std::string> arguments;
};

// "event", by "name":
struct RegistrarEvent {  // "registrar": a plugin asked for its registrar
  std::string plugin;
};
struct HandlerSetEvent {  // "handler_set": the host set a channel handler
  std::string channel;
};
struct HandlerClearedEvent {  // "handler_cleared": ... and cleared it
  std::string channel;
};
struct ViewCreatedEvent {  // "view_created": a view of this size
  int64_t width = 0;
  int64_t height = 0;
};
struct FirstFrameEvent {};   // "first_frame"
struct WindowShownEvent {};  // "window_shown"
// "engine_destroyed": the engine has ended after destroying
// `registrars_destroyed` registrars and running `destruction_handlers`
// destruction handlers on them (each may be absent: peers that know only the
// event's name ignore them).
struct EngineDestroyedEvent {
  std::optional<int64_t> registrars_destroyed;
  std::optional<int64_t> destruction_handlers;
};
// An event whose name this side does not know.
struct OtherEvent {
  std::string name;
};
using EngineEvent =
    std::variant<RegistrarEvent, HandlerSetEvent, HandlerClearedEvent,
                 ViewCreatedEvent, FirstFrameEvent, WindowShownEvent,
                 EngineDestroyedEvent, OtherEvent>;

// The "name" of an event.
std::string_view EventName(const EngineEvent& event);

// "response": the host answered a "send" with `bytes`; or, when `unhandled`,
// no handler was registered on the channel (the engine then answered the
// message empty itself, and there are no bytes).
struct EngineResponse {
  int64_t id = 0;
  bool unhandled = false;
  OptionalBytes bytes;
};

// "message": the host sent a message to the Dart side.
struct EngineMessage {
  int64_t id = 0;
  std::string channel;
  OptionalBytes bytes;
  bool expects_reply = false;
};

// The engine's state as "info" reports it.
struct PeerState {
  std::string title;
  std::string class_name;
  int64_t window_rect[4] = {0, 0, 0, 0};  // x, y, width, height
  int64_t client_size[2] = {0, 0};        // width, height
  bool visible = false;
  int64_t dpi = 96;
  std::vector<std::string> registrars;  // plugin names in call order
  std::vector<std::string> channels;    // sorted
  int64_t font_reloads = 0;
  int64_t frames = 0;
  int64_t textures = 0;
};

// "info": the answer to the peer's "info" `id`.
struct EngineInfo {
  int64_t id = 0;
  PeerState state;
};

// "window_message": the answer to the peer's "window_message" `id`.
struct EngineWindowMessage {
  int64_t id = 0;
  int64_t result = 0;
  bool consumed = false;
};

// "unanswered": at the engine's end, the ids of the sends the host never
// answered.
struct EngineUnanswered {
  std::vector<int64_t> ids;
};

// "error": the engine could not take a line of the peer.
struct EngineError {
  std::string message;
};

using EngineLine = std::variant<EngineHello, EngineEvent, EngineResponse,
                                EngineMessage, EngineInfo, EngineWindowMessage,
                                EngineUnanswered, EngineError>;

// ---- Peer to engine --------------------------------------------------------

// "send": a Dart-side message for the host's handler on `channel` (which
// holds no U+0000).
struct PeerSend {
  int64_t id = 0;
  std::string channel;
  OptionalBytes bytes;
};

// "reply": answers the host message `id`.
struct PeerReply {
  int64_t id = 0;
  OptionalBytes bytes;
};

// "close": close the top-level window.
struct PeerClose {};

// "info": asks for the engine's state.
struct PeerInfoRequest {
  int64_t id = 0;
};

// "window_message": sends `msg` to the top-level window, consumed by the
// engine's hook with `result` when `consume` is set. `msg` must fit 32 bits
// unsigned; `wparam` travels as a 64-bit integer (one above INT64_MAX as its
// two's complement), `lparam` as one. All members are required.
struct PeerWindowMessage {
  int64_t id = 0;
  uint32_t msg = 0;
  uint64_t wparam = 0;
  int64_t lparam = 0;
  bool consume = false;
  int64_t result = 0;
};

using PeerCommand = std::variant<PeerSend, PeerReply, PeerClose,
                                 PeerInfoRequest, PeerWindowMessage>;

// ---- Writing and reading ---------------------------------------------------

// One complete line, '\n' included, for a line of either direction: one of
// the structs above (an event as an EngineEvent), or a whole EngineLine or
// PeerCommand.
template <typename Op>
std::string WriteLine(const Op& op);
std::string WriteLine(const EngineLine& line);
std::string WriteLine(const PeerCommand& command);

// Read one line without its '\n' (surrounding JSON whitespace, a '\r'
// included, is allowed). On a bad line (not JSON, not an object, no string
// "op", an op of the other direction or none at all, a missing or ill-typed
// member, bad hex) return false and set `*error` to one line naming the
// fault; the peer's lines as `"<op>": member "<key>" <what>`, the engine's
// with "engine line: " in front.
bool ReadEngineLine(std::string_view line, EngineLine* out, std::string* error);
bool ReadPeerCommand(std::string_view line, PeerCommand* out,
                     std::string* error);

}  // namespace stand_in

#endif  // STAND_IN_PROTOCOL_PEER_PROTOCOL_H_
