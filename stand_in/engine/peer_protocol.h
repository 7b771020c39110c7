// The stand-in engine's peer protocol: the lines that travel between the
// engine and the peer process that plays the Dart side. Each line is one JSON
// object with a member "op", UTF-8, ended by '\n'. Message bytes travel as
// lower-case hex text, and null stands for an absent byte pointer (which is
// different from "", zero bytes at a present pointer).
//
// This file turns peer lines into commands (strictly: a missing or ill-typed
// member is an error, unknown members are ignored) and engine records into
// lines (canonical JSON, no whitespace). It does no I/O and is platform
// neutral; every function is safe on any bytes.

#ifndef STAND_IN_ENGINE_PEER_PROTOCOL_H_
#define STAND_IN_ENGINE_PEER_PROTOCOL_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "stand_in/engine/optional_bytes.h"

namespace stand_in {

// ---- The switch ------------------------------------------------------------

// Where the peer listens: a dotted IPv4 address and a TCP port.
struct PeerAddress {
  std::string host;
  uint16_t port = 0;
};

// Looks for the first argument that starts with "--peer=". Sets `*address`
// to none when there is no such argument. False, with `*error` set to one
// line, when its value is not HOST:PORT with HOST a dotted IPv4 address and
// PORT a decimal number from 1 to 65535.
bool FindPeerAddress(const std::vector<std::string>& arguments,
                     std::optional<PeerAddress>* address, std::string* error);

// ---- Peer to engine --------------------------------------------------------

// {"op":"send","id":N,"channel":"...","bytes":"hex"|null}: a Dart-side
// message for the host's handler on `channel`.
struct PeerSend {
  int64_t id = 0;
  std::string channel;
  OptionalBytes bytes;
};

// {"op":"reply","id":N,"bytes":"hex"|null}: answers the host message `id`.
struct PeerReply {
  int64_t id = 0;
  OptionalBytes bytes;
};

// {"op":"close"}: close the top-level window.
struct PeerClose {};

// {"op":"info","id":N}: asks for the engine's state.
struct PeerInfoRequest {
  int64_t id = 0;
};

// {"op":"window_message","id":N,"msg":M,"wparam":W,"lparam":L,
//  "consume":bool,"result":R}: sends a message to the top-level window,
// consumed by the engine's hook with `result` when `consume` is set. `msg`
// must fit 32 bits unsigned; `wparam` and `lparam` are 64-bit integers (a
// negative `wparam` stands for its two's complement). All members are
// required.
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

// Parses one line (without its '\n'; surrounding JSON whitespace, a '\r'
// included, is allowed). On a bad line (not JSON, not an object, no string
// "op", an unknown op, a missing or ill-typed member, bad hex) returns false
// and sets `*error` to one line of text naming the fault.
bool ParsePeerCommand(std::string_view line, PeerCommand* command,
                      std::string* error);

// ---- Engine to peer --------------------------------------------------------
// Each function returns one complete line, '\n' included.

// The start parameters as the engine received them (paths in UTF-8).
struct PeerHello {
  std::string assets_path;
  std::string icu_data_path;
  std::string aot_library_path;
  std::string entrypoint;
  std::vector<std::string> arguments;
};

// The engine's state as the "info" answer reports it.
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

std::string HelloLine(const PeerHello& hello);
// {"op":"event","name":...}
std::string EventLine(std::string_view name);
// {"op":"event","name":...,<member>:<text>}
std::string EventLine(std::string_view name, std::string_view member,
                      std::string_view text);
// {"op":"event","name":"view_created","width":W,"height":H}
std::string ViewCreatedLine(int64_t width, int64_t height);
// {"op":"event","name":"engine_destroyed","registrars_destroyed":N,
//  "destruction_handlers":M}: the engine has ended after destroying N
// registrars and running the M destruction handlers set on them. Peers that
// know only the event's name ignore the two members.
std::string EngineDestroyedLine(int64_t registrars_destroyed,
                                int64_t destruction_handlers);
// {"op":"response","id":N,"bytes":"hex"|null}
std::string ResponseLine(int64_t id, const OptionalBytes& bytes);
// {"op":"response","id":N,"unhandled":true}
std::string UnhandledLine(int64_t id);
std::string MessageLine(int64_t id, std::string_view channel,
                        const OptionalBytes& bytes, bool expects_reply);
std::string InfoLine(int64_t id, const PeerState& state);
std::string WindowMessageLine(int64_t id, int64_t result, bool consumed);
std::string UnansweredLine(const std::vector<int64_t>& ids);
std::string ErrorLine(std::string_view message);

// ---- Framing ---------------------------------------------------------------

// Cuts a byte stream into lines at '\n'. Memory is bounded by the longest line
// accepted: a line longer than `max_line_size` bytes is reported once and its
// bytes are dropped up to its '\n'. Not synchronised.
class LineSplitter {
 public:
  using LineHandler = std::function<void(std::string_view line)>;
  using OverlongHandler = std::function<void()>;

  static constexpr size_t kDefaultMaxLineSize = size_t{64} << 20;

  explicit LineSplitter(size_t max_line_size = kDefaultMaxLineSize)
      : max_line_size_(max_line_size) {}

  // Calls `on_line` with each line completed by `chunk` ('\n' removed), and
  // `on_overlong` once for each line that grows past the limit. The views are
  // valid for the call only.
  void Feed(std::string_view chunk, const LineHandler& on_line,
            const OverlongHandler& on_overlong);

 private:
  const size_t max_line_size_;
  std::string partial_;      // the start of the current line
  bool discarding_ = false;  // the current line is overlong
};

}  // namespace stand_in

#endif  // STAND_IN_ENGINE_PEER_PROTOCOL_H_
