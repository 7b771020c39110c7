/*
 * Translates between lines of JSON and typed records for the peer. ParseEngineLine parses the
 * text, picks a reader function by the "op" member and hands it a MemberReader, which fetches
 * typed members and reports faults through the caller's error string. The reader functions fill a
 * local record and store it in *out as their last step, so a failed parse leaves *out as it was.
 * In the other direction the command functions build a member list and pass it to Finish, which
 * serialises it and ends the line. No state is kept between calls.
 */
#include "stand_in/peer/engine_lines.h"

#include <utility>

#include "stand_in/common/hex.h"
#include "stand_in/common/json.h"
#include "stand_in/common/json_members.h"

namespace stand_in {
namespace {

bool ParseHello(MemberReader& reader, EngineLine* out) {
  EngineHello line;
  PeerHello& hello = line.hello;
  // The || chain stops at the first member that fails, so later members are not read and cannot
  // replace its error.
  if (!reader.String("assets_path", &hello.assets_path) ||
      !reader.String("icu_data_path", &hello.icu_data_path) ||
      !reader.String("aot_library_path", &hello.aot_library_path) ||
      !reader.String("entrypoint", &hello.entrypoint) ||
      !reader.Strings("arguments", &hello.arguments)) {
    return false;
  }
  *out = std::move(line);
  return true;
}

// Picks the members to require from the name. Names such as first_frame, and names unknown here,
// match no branch and pass with the other fields at their defaults.
bool ParseEvent(MemberReader& reader, EngineLine* out) {
  EngineEvent event;
  if (!reader.String("name", &event.name)) return false;
  if (event.name == "registrar") {
    if (!reader.String("plugin", &event.subject)) return false;
  } else if (event.name == "handler_set" || event.name == "handler_cleared") {
    if (!reader.String("channel", &event.subject)) return false;
  } else if (event.name == "view_created") {
    if (!reader.Int64("width", &event.width) ||
        !reader.Int64("height", &event.height)) {
      return false;
    }
  } else if (event.name == "engine_destroyed") {
    // Both counts are optional: an absent one keeps its -1, but one that is present and not an
    // integer still fails the line.
    for (const auto& [member, count] :
         {std::pair{"registrars_destroyed", &event.registrars_destroyed},
          std::pair{"destruction_handlers", &event.destruction_handlers}}) {
      if (reader.Has(member) && !reader.Int64(member, count)) return false;
    }
  }
  *out = std::move(event);
  return true;
}

bool ParseResponse(MemberReader& reader, EngineLine* out) {
  EngineResponse response;
  if (!reader.Int64("id", &response.id)) return false;
  // The unhandled member decides the form: when it is there, bytes is not looked at; when it is
  // not, bytes is required.
  if (reader.Has("unhandled")) {
    if (!reader.Bool("unhandled", &response.unhandled)) return false;
    if (!response.unhandled) {
      return reader.Fail("unhandled", "must be true when present");
    }
  } else if (!reader.Bytes("bytes", &response.bytes)) {
    return false;
  }
  *out = std::move(response);
  return true;
}

bool ParseMessage(MemberReader& reader, EngineLine* out) {
  EngineMessage message;
  if (!reader.Int64("id", &message.id) ||
      !reader.String("channel", &message.channel) ||
      !reader.Bytes("bytes", &message.bytes) ||
      !reader.Bool("expects_reply", &message.expects_reply)) {
    return false;
  }
  *out = std::move(message);
  return true;
}

bool ParseInfo(MemberReader& reader, EngineLine* out) {
  EngineInfo info;
  PeerState& state = info.state;
  // PeerState holds fixed arrays, so the numbers arrive through vectors first. Ints is asked for
  // exactly 4 and 2 values, which keeps the copy loops below within bounds; a window_rect of
  // [1,2,3] fails the line.
  std::vector<int64_t> window_rect;
  std::vector<int64_t> client_size;
  if (!reader.Int64("id", &info.id) || !reader.String("title", &state.title) ||
      !reader.String("class_name", &state.class_name) ||
      !reader.Ints("window_rect", 4, &window_rect) ||
      !reader.Ints("client_size", 2, &client_size) ||
      !reader.Bool("visible", &state.visible) ||
      !reader.Int64("dpi", &state.dpi) ||
      !reader.Strings("registrars", &state.registrars) ||
      !reader.Strings("channels", &state.channels) ||
      !reader.Int64("font_reloads", &state.font_reloads) ||
      !reader.Int64("frames", &state.frames) ||
      !reader.Int64("textures", &state.textures)) {
    return false;
  }
  for (size_t i = 0; i < 4; ++i) state.window_rect[i] = window_rect[i];
  for (size_t i = 0; i < 2; ++i) state.client_size[i] = client_size[i];
  *out = std::move(info);
  return true;
}

bool ParseWindowMessage(MemberReader& reader, EngineLine* out) {
  EngineWindowMessage message;
  if (!reader.Int64("id", &message.id) ||
      !reader.Int64("result", &message.result) ||
      !reader.Bool("consumed", &message.consumed)) {
    return false;
  }
  *out = message;
  return true;
}

bool ParseUnanswered(MemberReader& reader, EngineLine* out) {
  EngineUnanswered unanswered;
  if (!reader.Ints("ids", MemberReader::kAnyCount, &unanswered.ids)) {
    return false;
  }
  *out = std::move(unanswered);
  return true;
}

bool ParseError(MemberReader& reader, EngineLine* out) {
  EngineError error;
  if (!reader.String("message", &error.message)) return false;
  *out = std::move(error);
  return true;
}

// Keeps absent apart from empty: no bytes become a default JsonValue, while a present but empty
// vector becomes an empty string. {0x0c, 0x00} becomes "0c00".
JsonValue BytesMember(const OptionalBytes& bytes) {
  if (!bytes) return JsonValue();
  return JsonValue(ToHex(*bytes));
}

// The newline goes on after serialising, as it ends the line and is not part of the JSON.
std::string Finish(JsonValue::Object members) {
  std::string line = ToJson(JsonValue(std::move(members)));
  line += '\n';
  return line;
}

}  // namespace

bool ParseEngineLine(std::string_view line, EngineLine* out,
                     std::string* error) {
  JsonValue value;
  std::string json_error;
  if (!ParseJson(line, &value, &json_error)) {
    *error = "engine line is not JSON: " + json_error;
    return false;
  }
  if (!value.is_object()) {
    *error = "engine line is not a JSON object";
    return false;
  }
  const JsonValue* op = value.Find("op");
  if (op == nullptr || !op->is_string()) {
    *error = "engine line has no string member \"op\"";
    return false;
  }
  const std::string& name = op->string_value();
  // The name goes unescaped into the reader's error prefix, but the reader is used only after the
  // name has matched one of the ops below, so an odd op does not reach a message this way.
  MemberReader reader(value, "engine line \"" + std::string(name) + "\"",
                      error);
  if (name == "hello") return ParseHello(reader, out);
  if (name == "event") return ParseEvent(reader, out);
  if (name == "response") return ParseResponse(reader, out);
  if (name == "message") return ParseMessage(reader, out);
  if (name == "info") return ParseInfo(reader, out);
  if (name == "window_message") return ParseWindowMessage(reader, out);
  if (name == "unanswered") return ParseUnanswered(reader, out);
  if (name == "error") return ParseError(reader, out);
  *error = "engine line has an unknown op ";
  // Here the name is unknown text, so it is appended as a JSON string; a line break in it is
  // escaped and the error stays on one line.
  AppendJsonString(name, error);
  return false;
}

std::string SendLine(int64_t id, std::string_view channel,
                     const OptionalBytes& bytes) {
  return Finish({{"op", "send"},
                 {"id", id},
                 {"channel", channel},
                 {"bytes", BytesMember(bytes)}});
}

std::string ReplyLine(int64_t id, const OptionalBytes& bytes) {
  return Finish({{"op", "reply"}, {"id", id}, {"bytes", BytesMember(bytes)}});
}

std::string CloseLine() { return Finish({{"op", "close"}}); }

std::string InfoRequestLine(int64_t id) {
  return Finish({{"op", "info"}, {"id", id}});
}

// Integers are written as int64_t, so the unsigned fields are cast: a wparam of ~uint64_t{0} goes
// out as -1, and the engine's parser turns it back.
std::string WindowMessageRequestLine(const PeerWindowMessage& command) {
  // A wparam above INT64_MAX travels as its two's complement.
  return Finish({{"op", "window_message"},
                 {"id", command.id},
                 {"msg", static_cast<int64_t>(command.msg)},
                 {"wparam", static_cast<int64_t>(command.wparam)},
                 {"lparam", command.lparam},
                 {"consume", command.consume},
                 {"result", command.result}});
}

}  // namespace stand_in
