/*
 * Turns lines from the peer into PeerCommand values and builds the lines that go back; a parser
 * for the "--peer=" switch and a stream splitter stand beside them. LineSplitter::Feed cuts
 * incoming bytes into lines of the form ParsePeerCommand takes. That function checks the JSON
 * object, picks a helper by "op" and fills the command only after the needed members have passed.
 * Outgoing lines are chains of calls on a temporary LineBuilder that end in Finish. Only
 * LineSplitter keeps state between calls, so each stream needs its own splitter and its chunks in
 * order.
 */
#include "stand_in/engine/peer_protocol.h"

#include <limits>
#include <utility>

#include "stand_in/common/hex.h"
#include "stand_in/common/json.h"
#include "stand_in/common/json_members.h"

namespace stand_in {
namespace {

// ---- Reading ---------------------------------------------------------------

bool ParseSend(MemberReader& reader, PeerCommand* command) {
  // Members go into a local that is moved out at the end, so a failed read leaves *command as it
  // was. The reads stop at the first failure, so the error names a single member.
  PeerSend send;
  if (!reader.Int64("id", &send.id) ||
      !reader.String("channel", &send.channel) ||
      !reader.Bytes("bytes", &send.bytes)) {
    return false;
  }
  if (send.channel.find('\0') != std::string::npos) {
    return reader.Fail("channel", "must not contain U+0000");
  }
  *command = std::move(send);
  return true;
}

bool ParseReply(MemberReader& reader, PeerCommand* command) {
  PeerReply reply;
  if (!reader.Int64("id", &reply.id) || !reader.Bytes("bytes", &reply.bytes)) {
    return false;
  }
  *command = std::move(reply);
  return true;
}

bool ParseInfo(MemberReader& reader, PeerCommand* command) {
  PeerInfoRequest info;
  if (!reader.Int64("id", &info.id)) return false;
  *command = info;
  return true;
}

bool ParseWindowMessage(MemberReader& reader, PeerCommand* command) {
  PeerWindowMessage message;
  // msg and wparam are unsigned fields, so they are read as signed 64-bit values first and
  // converted below.
  int64_t msg = 0;
  int64_t wparam = 0;
  if (!reader.Int64("id", &message.id) || !reader.Int64("msg", &msg) ||
      !reader.Int64("wparam", &wparam) ||
      !reader.Int64("lparam", &message.lparam) ||
      !reader.Bool("consume", &message.consume) ||
      !reader.Int64("result", &message.result)) {
    return false;
  }
  // The comparison is made in 64 bits: 4294967295 passes, while -1 and 4294967296 fail. Without it
  // the cast below would cut 4294967296 down to 0.
  if (msg < 0 || msg > std::numeric_limits<uint32_t>::max()) {
    return reader.Fail("msg", "must fit 32 bits unsigned");
  }
  message.msg = static_cast<uint32_t>(msg);
  // No range check is needed, as each negative value maps to one unsigned value: -1 becomes 2^64 -
  // 1.
  message.wparam = static_cast<uint64_t>(wparam);
  *command = message;
  return true;
}

// ---- The switch ------------------------------------------------------------

// A decimal number of 1 to `digits` digits, at most `max`.
bool ParseDecimal(std::string_view text, size_t digits, uint32_t max,
                  uint32_t* value) {
  // The length cap also keeps the sum below from overflowing: callers pass at most 5 digits, so
  // result stays within 99999. A cap above 9 would let it wrap before the test against max.
  if (text.empty() || text.size() > digits) return false;
  uint32_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + static_cast<uint32_t>(c - '0');
  }
  // Leading zeros are accepted as long as they fit the cap: "007" gives 7 with a cap of 3. *value
  // is left alone on failure.
  if (result > max) return false;
  *value = result;
  return true;
}

bool IsDottedIpv4(std::string_view host) {
  for (int part = 0; part < 4; ++part) {
    const size_t dot = host.find('.');
    // The first three parts must be followed by a dot and the fourth must not. "127.0.1" fails at
    // its third part for want of a dot, "1.2.3.4.5" at its fourth for having one.
    if ((dot == std::string_view::npos) != (part == 3)) return false;
    uint32_t value = 0;
    // In the last round dot is npos, so substr takes the whole rest. An empty part, as in
    // "1..2.3", fails in ParseDecimal.
    if (!ParseDecimal(host.substr(0, dot), 3, 255, &value)) return false;
    host.remove_prefix(part == 3 ? host.size() : dot + 1);
  }
  return true;
}

// ---- Writing ---------------------------------------------------------------

// Builds one canonical JSON object line member by member.
class LineBuilder {
 public:
  // The op is written here without a comma, so Key can put one before each later member and needs
  // no case for the first.
  explicit LineBuilder(std::string_view op) {
    line_ = "{\"op\":";
    AppendJsonString(op, &line_);
  }

  LineBuilder& Text(std::string_view key, std::string_view value) {
    Key(key);
    AppendJsonString(value, &line_);
    return *this;
  }

  LineBuilder& Int(std::string_view key, int64_t value) {
    Key(key);
    line_ += std::to_string(value);
    return *this;
  }

  LineBuilder& Bool(std::string_view key, bool value) {
    Key(key);
    line_ += value ? "true" : "false";
    return *this;
  }

  // Hex text, copied once from the bytes into the line; null when absent.
  LineBuilder& Bytes(std::string_view key, const OptionalBytes& bytes) {
    Key(key);
    if (!bytes) {
      line_ += "null";
      return *this;
    }
    // Each byte becomes two digits, so 1000 bytes reserve 2000 characters and a little for the
    // quotes and what follows. This spares a large message repeated growth of the line.
    line_.reserve(line_.size() + 2 * bytes->size() + 16);
    line_ += '"';
    AppendHex(bytes->data(), bytes->size(), &line_);
    line_ += '"';
    return *this;
  }

  LineBuilder& Texts(std::string_view key,
                     const std::vector<std::string>& values) {
    Key(key);
    line_ += '[';
    for (size_t i = 0; i < values.size(); ++i) {
      if (i > 0) line_ += ',';
      AppendJsonString(values[i], &line_);
    }
    line_ += ']';
    return *this;
  }

  // A pointer and a count serve both fixed arrays and vectors. With a count of 0 the pointer is
  // not read and the result is [].
  LineBuilder& Ints(std::string_view key, const int64_t* values, size_t count) {
    Key(key);
    line_ += '[';
    for (size_t i = 0; i < count; ++i) {
      if (i > 0) line_ += ',';
      line_ += std::to_string(values[i]);
    }
    line_ += ']';
    return *this;
  }

  std::string Finish() {
    line_ += "}\n";
    // A member is not moved by a plain return, so std::move saves copying the line. The builder
    // must not be used afterwards.
    return std::move(line_);
  }

 private:
  void Key(std::string_view key) {
    line_ += ',';
    AppendJsonString(key, &line_);
    line_ += ':';
  }

  std::string line_;
};

}  // namespace

// True covers two outcomes, so callers must also look at *address: it is empty when no argument
// matched. The search ends at the first match, good or bad.
bool FindPeerAddress(const std::vector<std::string>& arguments,
                     std::optional<PeerAddress>* address, std::string* error) {
  static constexpr std::string_view kSwitch = "--peer=";
  address->reset();
  for (const std::string& argument : arguments) {
    // An argument shorter than the switch, such as "--peer", compares unequal and is skipped.
    if (argument.compare(0, kSwitch.size(), kSwitch) != 0) continue;
    const std::string_view value =
        std::string_view(argument).substr(kSwitch.size());
    // Splitting at the last colon leaves any earlier ones in the host, where the IPv4 check
    // refuses them: "::1:80" gives the host "::1".
    const size_t colon = value.rfind(':');
    uint32_t port = 0;
    // ParseDecimal accepts 0, which an address part may be, so port 0 is excluded separately.
    if (colon == std::string_view::npos ||
        !IsDottedIpv4(value.substr(0, colon)) ||
        !ParseDecimal(value.substr(colon + 1), 5, 65535, &port) || port == 0) {
      *error = "malformed peer switch ";
      AppendJsonString(argument, error);
      error->append("; expected --peer=HOST:PORT with an IPv4 HOST");
      return false;
    }
    *address = PeerAddress{std::string(value.substr(0, colon)),
                           static_cast<uint16_t>(port)};
    return true;
  }
  return true;
}

bool ParsePeerCommand(std::string_view line, PeerCommand* command,
                      std::string* error) {
  JsonValue value;
  std::string json_error;
  if (!ParseJson(line, &value, &json_error)) {
    *error = "line is not JSON: " + json_error;
    return false;
  }
  if (!value.is_object()) {
    *error = "line is not a JSON object";
    return false;
  }
  const JsonValue* op = value.Find("op");
  if (op == nullptr) {
    *error = "member \"op\" is missing";
    return false;
  }
  if (!op->is_string()) {
    *error = "member \"op\" must be a string";
    return false;
  }
  const std::string& name = op->string_value();
  // The quoted op becomes the prefix of member errors, as in "send": member "id" is missing.
  MemberReader reader(value, "\"" + std::string(name) + "\"", error);
  if (name == "send") return ParseSend(reader, command);
  if (name == "reply") return ParseReply(reader, command);
  if (name == "info") return ParseInfo(reader, command);
  if (name == "window_message") return ParseWindowMessage(reader, command);
  // This op has no members to read, so the reader is not used and extra members are ignored.
  if (name == "close") {
    *command = PeerClose{};
    return true;
  }
  *error = "unknown op ";
  // The op is the peer's own text; writing it as a JSON string escapes a newline and keeps the
  // error on one line.
  AppendJsonString(name, error);
  return false;
}

std::string HelloLine(const PeerHello& hello) {
  return LineBuilder("hello")
      .Text("assets_path", hello.assets_path)
      .Text("icu_data_path", hello.icu_data_path)
      .Text("aot_library_path", hello.aot_library_path)
      .Text("entrypoint", hello.entrypoint)
      .Texts("arguments", hello.arguments)
      .Finish();
}

std::string EventLine(std::string_view name) {
  return LineBuilder("event").Text("name", name).Finish();
}

std::string EventLine(std::string_view name, std::string_view member,
                      std::string_view text) {
  return LineBuilder("event").Text("name", name).Text(member, text).Finish();
}

std::string ViewCreatedLine(int64_t width, int64_t height) {
  return LineBuilder("event")
      .Text("name", "view_created")
      .Int("width", width)
      .Int("height", height)
      .Finish();
}

std::string EngineDestroyedLine(int64_t registrars_destroyed,
                                int64_t destruction_handlers) {
  return LineBuilder("event")
      .Text("name", "engine_destroyed")
      .Int("registrars_destroyed", registrars_destroyed)
      .Int("destruction_handlers", destruction_handlers)
      .Finish();
}

std::string ResponseLine(int64_t id, const OptionalBytes& bytes) {
  return LineBuilder("response").Int("id", id).Bytes("bytes", bytes).Finish();
}

// Shares the op "response" with ResponseLine and differs by its member, since null bytes are
// already a valid answer there.
std::string UnhandledLine(int64_t id) {
  return LineBuilder("response").Int("id", id).Bool("unhandled", true).Finish();
}

std::string MessageLine(int64_t id, std::string_view channel,
                        const OptionalBytes& bytes, bool expects_reply) {
  return LineBuilder("message")
      .Int("id", id)
      .Text("channel", channel)
      .Bytes("bytes", bytes)
      .Bool("expects_reply", expects_reply)
      .Finish();
}

// The counts 4 and 2 must match the array sizes in PeerState.
std::string InfoLine(int64_t id, const PeerState& state) {
  return LineBuilder("info")
      .Int("id", id)
      .Text("title", state.title)
      .Text("class_name", state.class_name)
      .Ints("window_rect", state.window_rect, 4)
      .Ints("client_size", state.client_size, 2)
      .Bool("visible", state.visible)
      .Int("dpi", state.dpi)
      .Texts("registrars", state.registrars)
      .Texts("channels", state.channels)
      .Int("font_reloads", state.font_reloads)
      .Int("frames", state.frames)
      .Int("textures", state.textures)
      .Finish();
}

std::string WindowMessageLine(int64_t id, int64_t result, bool consumed) {
  return LineBuilder("window_message")
      .Int("id", id)
      .Int("result", result)
      .Bool("consumed", consumed)
      .Finish();
}

std::string UnansweredLine(const std::vector<int64_t>& ids) {
  return LineBuilder("unanswered").Ints("ids", ids.data(), ids.size()).Finish();
}

std::string ErrorLine(std::string_view message) {
  return LineBuilder("error").Text("message", message).Finish();
}

void LineSplitter::Feed(std::string_view chunk, const LineHandler& on_line,
                        const OverlongHandler& on_overlong) {
  while (!chunk.empty()) {
    const size_t end = chunk.find('\n');
    const std::string_view piece = chunk.substr(0, end);
    const bool complete = end != std::string_view::npos;
    chunk.remove_prefix(complete ? end + 1 : chunk.size());

    // The '\n' is not counted, so a line of exactly max_line_size_ bytes passes. Testing before
    // the append keeps partial_ within the limit.
    if (!discarding_ && partial_.size() + piece.size() > max_line_size_) {
      partial_.clear();
      partial_.shrink_to_fit();
      discarding_ = true;
      // Reported as soon as the limit is passed, possibly long before the line's '\n' arrives;
      // discarding_ prevents a second report.
      on_overlong();
    }
    if (discarding_) {
      if (complete) discarding_ = false;
      continue;
    }
    if (!complete) {
      partial_.append(piece);
      continue;
    }
    // A line that lies wholly in this chunk is handed on as a view, without a copy.
    if (partial_.empty()) {
      on_line(piece);
    } else {
      partial_.append(piece);
      // partial_ is emptied before the handler runs, and the local keeps the view's bytes alive
      // during the call.
      std::string line = std::move(partial_);
      partial_.clear();
      on_line(line);
    }
  }
}

}  // namespace stand_in
