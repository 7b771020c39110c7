/*
 * Checks the writer and the two readers of the peer protocol against literal JSON lines. Tables
 * pair a value with its exact line, and the helpers write the value, read the line and write the
 * result again, so both directions are held to one text. Further tables feed lines that differ
 * from the writer's form but are still accepted, and lines that must be refused with a given
 * reason. The tests share no state beyond these helpers, and they use EXPECT checks in their
 * loops, so one bad row does not hide the rows after it.
 */
#include "stand_in/protocol/peer_protocol.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace stand_in {
namespace {

using Bytes = std::vector<uint8_t>;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Fills every member of the state with a value other than its default, so that a member lost on
// the way falls back to its default and changes the written line. The numbers also differ from one
// another, so that two swapped members show as well. The "info" row of the engine table spells
// these values out as text, so a change here needs the same change there.
PeerState SampleState() {
  PeerState state;
  state.title = "Velmo \"1\" \xC3\xBC";
  state.class_name = "FLUTTER_RUNNER_WIN32_WINDOW";
  // A negative coordinate, as a window partly left of the screen origin has; the reader must
  // accept a sign here.
  state.window_rect[0] = -8;
  state.window_rect[1] = 10;
  state.window_rect[2] = 1280;
  state.window_rect[3] = 720;
  state.client_size[0] = 1264;
  state.client_size[1] = 681;
  state.visible = true;
  state.dpi = 144;
  // Deliberately not in alphabetical order: registrars keep their call order, so a writer or
  // reader that sorted them would fail the "info" row.
  state.registrars = {"b", "a"};
  state.channels = {"x"};
  state.font_reloads = 2;
  state.frames = 3;
  state.textures = 1;
  return state;
}

// A value of one direction and its line: the writer writes exactly the line,
// and the reader reads it back to a value that writes the same line (so
// that a member the reader loses shows).
template <typename Line>
struct RoundTrip {
  // Shown by SCOPED_TRACE when the row fails; it takes no part in the check itself.
  const char* name;
  Line value;
  std::string line;  // without '\n'
};

// Reads a line that is expected to be good. Line appears only in the return type, so the caller
// must name it, as in MustRead<PeerCommand>(text). A refusal is recorded as a test failure
// together with the reader's error, but the function still returns `read`, so the caller goes on
// with whatever value is there. EXPECT is needed because gtest's ASSERT macros cannot be used in a
// function that returns a value.
template <typename Line>
Line MustRead(const std::string& line) {
  Line read;
  std::string error;
  bool ok;
  // The choice has to be made at compile time: the readers take pointers to different variant
  // types, so with a plain `if` the branch not taken would fail to compile. A type other than
  // EngineLine goes to the peer's reader.
  if constexpr (std::is_same_v<Line, EngineLine>) {
    ok = ReadEngineLine(line, &read, &error);
  } else {
    ok = ReadPeerCommand(line, &read, &error);
  }
  EXPECT_TRUE(ok) << line << ": " << error;
  return read;
}

// Line is deduced from the table's element type, and through MustRead it also decides which reader
// runs.
template <typename Line>
void CheckRoundTrips(const std::vector<RoundTrip<Line>>& cases) {
  for (const RoundTrip<Line>& c : cases) {
    SCOPED_TRACE(c.name);
    // c.value is a whole variant here, so overload resolution prefers the non-template WriteLine
    // for EngineLine or PeerCommand over the template for a single op. The table's lines have no
    // newline, hence the one added.
    EXPECT_EQ(WriteLine(c.value), c.line + "\n");
    // The structs declare no operator==, so what was read is compared through its written text. If
    // the reader dropped the id of {"op":"reply","id":5,"bytes":""}, the second writing would say
    // "id":0 and differ.
    EXPECT_EQ(WriteLine(MustRead<Line>(c.line)), c.line + "\n");
  }
}

TEST(PeerProtocolTest, EngineLinesRoundTrip) {
  // Each path holds one backslash, which the JSON text must show as two. The empty entrypoint and
  // the empty last argument check that empty strings are written and not skipped.
  const EngineHello hello{"data\\flutter_assets",
                          "data\\icudtl.dat",
                          "data\\app.so",
                          "",
                          {"--peer=127.0.0.1:5", "\xC3\xBC", ""}};
  // Has a row for each op and each event. Optional parts appear in each of their forms: absent
  // bytes are written as null and zero bytes as "", while an unhandled response has
  // "unhandled":true and no "bytes" at all. "unhandled" is left out when false, and the counts of
  // engine_destroyed are left out when absent, not written as null. Events are wrapped in
  // EngineEvent because that variant, not the single event struct, is an alternative of
  // EngineLine.
  const std::vector<RoundTrip<EngineLine>> cases = {
      {"hello", hello,
       R"({"op":"hello","assets_path":"data\\flutter_assets",)"
       R"("icu_data_path":"data\\icudtl.dat","aot_library_path":"data\\app.so",)"
       R"("entrypoint":"","arguments":["--peer=127.0.0.1:5","ü",""]})"},
      {"registrar", EngineEvent(RegistrarEvent{"p\n"}),
       R"({"op":"event","name":"registrar","plugin":"p\n"})"},
      {"handler_set", EngineEvent(HandlerSetEvent{"a.b"}),
       R"({"op":"event","name":"handler_set","channel":"a.b"})"},
      {"handler_cleared", EngineEvent(HandlerClearedEvent{"a.b"}),
       R"({"op":"event","name":"handler_cleared","channel":"a.b"})"},
      {"view_created", EngineEvent(ViewCreatedEvent{1280, 720}),
       R"({"op":"event","name":"view_created","width":1280,"height":720})"},
      {"first_frame", EngineEvent(FirstFrameEvent{}),
       R"({"op":"event","name":"first_frame"})"},
      {"window_shown", EngineEvent(WindowShownEvent{}),
       R"({"op":"event","name":"window_shown"})"},
      {"engine_destroyed", EngineEvent(EngineDestroyedEvent{27, 1}),
       R"({"op":"event","name":"engine_destroyed",)"
       R"("registrars_destroyed":27,"destruction_handlers":1})"},
      {"engine_destroyed without counts", EngineEvent(EngineDestroyedEvent{}),
       R"({"op":"event","name":"engine_destroyed"})"},
      {"a later engine's event", EngineEvent(OtherEvent{"something_new"}),
       R"({"op":"event","name":"something_new"})"},
      {"response", EngineResponse{5, false, Bytes{0xAB, 0x01}},
       R"({"op":"response","id":5,"bytes":"ab01"})"},
      {"response without bytes", EngineResponse{-5, false, std::nullopt},
       R"({"op":"response","id":-5,"bytes":null})"},
      {"response of zero bytes", EngineResponse{6, false, Bytes{}},
       R"({"op":"response","id":6,"bytes":""})"},
      {"unhandled", EngineResponse{7, true, std::nullopt},
       R"({"op":"response","id":7,"unhandled":true})"},
      {"message", EngineMessage{8, "ch", Bytes{0}, true},
       R"({"op":"message","id":8,"channel":"ch","bytes":"00","expects_reply":true})"},
      {"message without bytes", EngineMessage{9, "ch", std::nullopt, false},
       R"({"op":"message","id":9,"channel":"ch","bytes":null,"expects_reply":false})"},
      {"info", EngineInfo{10, SampleState()},
       R"({"op":"info","id":10,"title":"Velmo \"1\" ü",)"
       R"("class_name":"FLUTTER_RUNNER_WIN32_WINDOW",)"
       R"("window_rect":[-8,10,1280,720],"client_size":[1264,681],)"
       R"("visible":true,"dpi":144,"registrars":["b","a"],"channels":["x"],)"
       R"("font_reloads":2,"frames":3,"textures":1})"},
      {"window_message", EngineWindowMessage{11, -1, true},
       R"({"op":"window_message","id":11,"result":-1,"consumed":true})"},
      {"none unanswered", EngineUnanswered{{}},
       R"({"op":"unanswered","ids":[]})"},
      {"unanswered", EngineUnanswered{{3, 1}},
       R"({"op":"unanswered","ids":[3,1]})"},
      {"error", EngineError{"bad \x01"},
       R"({"op":"error","message":"bad \u0001"})"},
      {"largest ids", EngineResponse{INT64_MIN, false, Bytes{}},
       R"({"op":"response","id":-9223372036854775808,"bytes":""})"},
  };
  CheckRoundTrips(cases);
}

TEST(PeerProtocolTest, PeerCommandsRoundTrip) {
  // The reply's id is 2^53 + 1, the first whole number a double cannot hold; a reader that went
  // through double would return 9007199254740992 and fail the row. The window_message row must
  // stay last, since the check after the loop takes it with cases.back().
  const std::vector<RoundTrip<PeerCommand>> cases = {
      {"send", PeerSend{3, "c/\xC3\xBC", Bytes{0x0c, 0x00}},
       R"({"op":"send","id":3,"channel":"c/ü","bytes":"0c00"})"},
      {"send without bytes", PeerSend{4, "c", std::nullopt},
       R"({"op":"send","id":4,"channel":"c","bytes":null})"},
      {"reply", PeerReply{9007199254740993, Bytes{1, 2}},
       R"({"op":"reply","id":9007199254740993,"bytes":"0102"})"},
      {"reply of zero bytes", PeerReply{5, Bytes{}},
       R"({"op":"reply","id":5,"bytes":""})"},
      {"close", PeerClose{}, R"({"op":"close"})"},
      {"info", PeerInfoRequest{6}, R"({"op":"info","id":6})"},
      // A full-width wparam travels as its two's complement.
      {"window_message",
       PeerWindowMessage{7, 0xFFFFFFFFu, ~uint64_t{0}, -2, true, -9},
       R"({"op":"window_message","id":7,"msg":4294967295,"wparam":-1,)"
       R"("lparam":-2,"consume":true,"result":-9})"},
  };
  CheckRoundTrips(cases);

  // The widest values read back as written.
  const PeerCommand read = MustRead<PeerCommand>(cases.back().line);
  // std::get throws if the command is of another kind, which would happen if a different row were
  // moved to the end of the table.
  const auto& message = std::get<PeerWindowMessage>(read);
  EXPECT_EQ(message.msg, 0xFFFFFFFFu);
  // The line says -1, which converted to 64 bits unsigned is 2^64 - 1. Checking the member itself
  // shows that the sign did not survive as a smaller value, for example one cut to 32 bits.
  EXPECT_EQ(message.wparam, ~uint64_t{0});
}

// What a reader accepts beyond what a writer writes: members in any order,
// members it does not know, whitespace around the object.
TEST(PeerProtocolTest, ReadsLinesOfOtherWriters) {
  // `rewritten` is what the writer makes of the value read, so anything ignored must be gone from
  // it. An unknown event loses even "channel", a member other events do have, because only its
  // name is kept. Upper-case hex is accepted and comes out in lower case: "AB" becomes "ab".
  const struct {
    const char* line;
    const char* rewritten;
  } kEngineCases[] = {
      {R"({"op":"response","later":[1,{"x":null}],"id":2,"bytes":"00"})",
       R"({"op":"response","id":2,"bytes":"00"})"},
      {R"({"op":"event","name":"handler_set","channel":"x","extra":1})",
       R"({"op":"event","name":"handler_set","channel":"x"})"},
      {R"({"op":"event","name":"something_new","channel":"x"})",
       R"({"op":"event","name":"something_new"})"},
      {R"({"op":"response","id":3,"bytes":"AB"})",
       R"({"op":"response","id":3,"bytes":"ab"})"},
  };
  for (const auto& c : kEngineCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(WriteLine(MustRead<EngineLine>(c.line)),
              std::string(c.rewritten) + "\n");
  }
  // The first row puts "op" last, so the reader cannot count on seeing the op before the other
  // members. The "close" row is an ordinary literal and not a raw string because its \r has to be
  // a real carriage return, as left over from a line ended by "\r\n".
  const struct {
    const char* line;
    const char* rewritten;
  } kPeerCases[] = {
      {R"({"bytes":"0102","id":9,"op":"reply"})",
       R"({"op":"reply","id":9,"bytes":"0102"})"},
      {" {\"op\":\"close\"}\r", R"({"op":"close"})"},
      {R"({"op":"info","id":31,"extra":{"ignored":true}})",
       R"({"op":"info","id":31})"},
      {R"({"op":"send","id":-7,"channel":"c","bytes":"00fFa0","x":[1]})",
       R"({"op":"send","id":-7,"channel":"c","bytes":"00ffa0"})"},
  };
  for (const auto& c : kPeerCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(WriteLine(MustRead<PeerCommand>(c.line)),
              std::string(c.rewritten) + "\n");
  }
}

TEST(PeerProtocolTest, LargeBytesTravelWhole) {
  Bytes payload(100000);
  // The cast keeps the value modulo 256, so i = 37 gives 259 - 256 = 3. As 7 is odd, 256 steps in
  // a row pass through all 256 byte values, and a lost or doubled byte shifts the pattern.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i * 7);
  // Passes the struct itself, so this goes through the WriteLine template and not the EngineLine
  // overload the tables use. The payload becomes 200000 hex digits.
  const std::string line = WriteLine(EngineMessage{1, "c", payload, true});
  // Drops the final '\n', which the readers expect to be removed already.
  const EngineLine read = MustRead<EngineLine>(line.substr(0, line.size() - 1));
  EXPECT_EQ(std::get<EngineMessage>(read).bytes, payload);
}

// One refused line, used for both directions.
struct Malformed {
  std::string line;
  const char* reason;  // a part of the error line
};

TEST(PeerProtocolTest, AnswersMalformedPeerLinesWithOneLine) {
  // Rows run from broken JSON through a bad "op" to bad members; only once the op is known does
  // the error start with its name. Integers are judged by spelling as well as value: 1e2 is
  // refused although it equals 100, and 9223372036854775808 is one above INT64_MAX. For msg, -1
  // and 4294967296 lie just outside both ends of the range.
  const Malformed kCases[] = {
      {"", "line is not JSON: JSON: "},
      {"hello there", "line is not JSON"},
      {"{\"op\":\"close\"", "line is not JSON"},
      {"{\"op\":\"close\"}{}", "line is not JSON"},
      {"{\"op\":\"close\",\"op\":\"close\"}", "duplicate member name \"op\""},
      {"[\"op\",\"close\"]", "line is not a JSON object"},
      {"{}", "member \"op\" is missing"},
      {"{\"op\":1}", "member \"op\" must be a string"},
      {"{\"op\":\"launch\"}", "unknown op \"launch\""},
      // An op of the engine's lines is no command.
      {R"({"op":"hello","assets_path":"a","icu_data_path":"b",)"
       R"("aot_library_path":"c","entrypoint":"d","arguments":[]})",
       "unknown op \"hello\""},
      {R"({"op":"send","channel":"c","bytes":""})",
       "\"send\": member \"id\" is missing"},
      {R"({"op":"send","id":1.5,"channel":"c","bytes":""})",
       "\"send\": member \"id\" must be an integer"},
      {R"({"op":"send","id":"1","channel":"c","bytes":""})",
       "\"send\": member \"id\" must be an integer"},
      {R"({"op":"send","id":1e2,"channel":"c","bytes":""})",
       "\"send\": member \"id\" must be an integer"},
      {R"({"op":"send","id":9223372036854775808,"channel":"c","bytes":""})",
       "\"send\": member \"id\" must be an integer"},
      {R"({"op":"send","id":1,"bytes":""})",
       "\"send\": member \"channel\" is missing"},
      {R"({"op":"send","id":1,"channel":null,"bytes":""})",
       "\"send\": member \"channel\" must be a string"},
      {R"({"op":"send","id":1,"channel":"a\u0000b","bytes":""})",
       "\"send\": member \"channel\" must not contain U+0000"},
      {R"({"op":"send","id":1,"channel":"c"})",
       "\"send\": member \"bytes\" is missing"},
      {R"({"op":"send","id":1,"channel":"c","bytes":"abc"})",
       "\"send\": member \"bytes\" hex text has an odd number of digits"},
      {R"({"op":"send","id":1,"channel":"c","bytes":"0g"})",
       "\"send\": member \"bytes\" hex text has a character"},
      {R"({"op":"send","id":1,"channel":"c","bytes":[1]})",
       "\"send\": member \"bytes\" must be hex text or null"},
      {R"({"op":"reply","bytes":""})", "\"reply\": member \"id\" is missing"},
      {R"({"op":"reply","id":1})", "\"reply\": member \"bytes\" is missing"},
      {R"({"op":"info"})", "\"info\": member \"id\" is missing"},
      {R"({"op":"window_message","id":1,"msg":-1,"wparam":0,"lparam":0,)"
       R"("consume":false,"result":0})",
       "\"window_message\": member \"msg\" must fit 32 bits unsigned"},
      {R"({"op":"window_message","id":1,"msg":4294967296,"wparam":0,)"
       R"("lparam":0,"consume":false,"result":0})",
       "\"window_message\": member \"msg\" must fit 32 bits unsigned"},
      {R"({"op":"window_message","id":1,"msg":16,"wparam":0,"lparam":0,)"
       R"("consume":1,"result":0})",
       "\"window_message\": member \"consume\" must be true or false"},
      {R"({"op":"window_message","id":1,"msg":16,"wparam":0,"lparam":0,)"
       R"("consume":false})",
       "\"window_message\": member \"result\" is missing"},
      {R"({"op":"window_message","id":1,"msg":16,"lparam":0,)"
       R"("consume":false,"result":0})",
       "\"window_message\": member \"wparam\" is missing"},
  };
  for (const Malformed& c : kCases) {
    SCOPED_TRACE(c.line);
    PeerCommand command;
    std::string error;
    EXPECT_FALSE(ReadPeerCommand(c.line, &command, &error));
    // Only a part is compared, which leaves the detail after "line is not JSON" free to change.
    EXPECT_THAT(error, HasSubstr(c.reason));
    // The substring check would not notice a line break elsewhere in the text, so the one-line
    // promise needs its own check.
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

TEST(PeerProtocolTest, RefusesMalformedEngineLinesWithOneLine) {
  // "unhandled":false is refused because the writer expresses false by leaving the member out.
  // When several members are missing, the first in the op's order is named: an "info" with only an
  // id reports "title". A window_rect of three numbers is an error, not filled up with a zero.
  const Malformed kCases[] = {
      {"", "engine line: line is not JSON"},
      {"not json", "engine line: line is not JSON"},
      {"[1,2]", "engine line: line is not a JSON object"},
      {R"({"id":1})", "engine line: member \"op\" is missing"},
      {R"({"op":5})", "engine line: member \"op\" must be a string"},
      {R"({"op":"nonsense"})", "engine line: unknown op \"nonsense\""},
      // An op of the peer's commands is no engine line.
      {R"({"op":"send","id":1,"channel":"c","bytes":""})",
       "engine line: unknown op \"send\""},
      {R"({"op":"hello","assets_path":"a","icu_data_path":"b",)"
       R"("aot_library_path":"c","entrypoint":"d","arguments":["x",1]})",
       "\"hello\": member \"arguments\" must be a list of strings"},
      {R"({"op":"event"})", "\"event\": member \"name\" is missing"},
      {R"({"op":"event","name":"registrar"})",
       "\"event\": member \"plugin\" is missing"},
      {R"({"op":"event","name":"handler_set","channel":7})",
       "\"event\": member \"channel\" must be a string"},
      {R"({"op":"event","name":"view_created","width":1})",
       "\"event\": member \"height\" is missing"},
      {R"({"op":"event","name":"engine_destroyed","registrars_destroyed":"2"})",
       "\"event\": member \"registrars_destroyed\" must be an integer"},
      {R"({"op":"response","bytes":"00"})",
       "\"response\": member \"id\" is missing"},
      {R"({"op":"response","id":1.5,"bytes":"00"})",
       "\"response\": member \"id\" must be an integer"},
      {R"({"op":"response","id":1})",
       "\"response\": member \"bytes\" is missing"},
      {R"({"op":"response","id":1,"bytes":"0"})",
       "\"response\": member \"bytes\" hex text"},
      {R"({"op":"response","id":1,"bytes":"zz"})",
       "\"response\": member \"bytes\" hex text"},
      {R"({"op":"response","id":1,"unhandled":false})",
       "\"response\": member \"unhandled\" must be true when present"},
      {R"({"op":"response","id":1,"unhandled":"yes"})",
       "\"response\": member \"unhandled\" must be true or false"},
      {R"({"op":"message","id":1,"channel":"c","bytes":null})",
       "\"message\": member \"expects_reply\" is missing"},
      {R"({"op":"info","id":1,"title":"t","class_name":"c",)"
       R"("window_rect":[1,2,3],"client_size":[1,2],"visible":true,"dpi":96,)"
       R"("registrars":[],"channels":[],"font_reloads":0,"frames":0,)"
       R"("textures":0})",
       "\"info\": member \"window_rect\" must hold 4 integers"},
      {R"({"op":"info","id":1})", "\"info\": member \"title\" is missing"},
      {R"({"op":"window_message","id":1,"result":0})",
       "\"window_message\": member \"consumed\" is missing"},
      {R"({"op":"unanswered","ids":["1"]})",
       "\"unanswered\": member \"ids\" must be a list of integers"},
      {R"({"op":"unanswered","ids":3})",
       "\"unanswered\": member \"ids\" must be a list of integers"},
      {R"({"op":"error"})", "\"error\": member \"message\" is missing"},
  };
  for (const Malformed& c : kCases) {
    SCOPED_TRACE(c.line);
    EngineLine line;
    std::string error;
    EXPECT_FALSE(ReadEngineLine(c.line, &line, &error));
    // Checked apart from the reason because many rows give only the later part of the error, from
    // the op's name on.
    EXPECT_THAT(error, StartsWith("engine line: "));
    EXPECT_THAT(error, HasSubstr(c.reason));
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

TEST(PeerProtocolTest, NamesEachEvent) {
  // Has one row for each alternative of EngineEvent. The compiler does not notice a missing row,
  // so a new event has to be added here by hand. OtherEvent is the one whose name comes from the
  // value, not from its type.
  const struct {
    EngineEvent event;
    const char* name;
  } kCases[] = {
      {RegistrarEvent{"p"}, "registrar"},
      {HandlerSetEvent{"c"}, "handler_set"},
      {HandlerClearedEvent{"c"}, "handler_cleared"},
      {ViewCreatedEvent{1, 2}, "view_created"},
      {FirstFrameEvent{}, "first_frame"},
      {WindowShownEvent{}, "window_shown"},
      {EngineDestroyedEvent{}, "engine_destroyed"},
      {OtherEvent{"x"}, "x"},
  };
  for (const auto& c : kCases) {
    // EventName returns a string_view, so == compares the characters and not the pointers.
    EXPECT_EQ(EventName(c.event), c.name);
  }
}

}  // namespace
}  // namespace stand_in
