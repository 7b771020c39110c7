/*
 * Checks the peer's line reader and writer against the engine's own half of the protocol. Most
 * lines to be read come from the engine's writer functions and go through MustParse, then
 * std::get_if picks out the expected record; commands written by the peer are fed to the engine's
 * ParsePeerCommand. A member renamed on one side alone therefore fails here. Hand-written lines
 * cover unknown members and malformed input.
 */
#include "stand_in/peer/engine_lines.h"

#include <string>
#include <variant>
#include <vector>

#include "gtest/gtest.h"
#include "stand_in/engine/peer_protocol.h"

namespace stand_in {
namespace {

// Parses a line as the engine writes it (with its '\n' cut off).
EngineLine MustParse(std::string line) {
  // ParseEngineLine takes the line without its newline, while the engine's writers add one; a
  // hand-written line without it passes through unchanged.
  if (!line.empty() && line.back() == '\n') line.pop_back();
  EngineLine parsed;
  std::string error;
  // Not fatal: after a failure the caller gets the variant's first alternative, a default
  // EngineHello, so get_if for another record gives null and stops that test too.
  EXPECT_TRUE(ParseEngineLine(line, &parsed, &error)) << line << ": " << error;
  return parsed;
}

TEST(EngineLinesTest, ReadsTheEnginesHello) {
  PeerHello hello;
  hello.assets_path = "data\\flutter_assets";
  hello.icu_data_path = "data\\icudtl.dat";
  hello.aot_library_path = "data\\app.so";
  // An empty entrypoint is a valid string, not a missing member.
  hello.entrypoint = "";
  // The arguments hold a UTF-8 character and the paths hold backslashes, so the test also covers
  // the round trip through JSON escaping.
  hello.arguments = {"--peer=127.0.0.1:5", "caf\xc3\xa9"};
  const EngineLine parsed = MustParse(HelloLine(hello));
  const auto* read = std::get_if<EngineHello>(&parsed);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->hello.assets_path, hello.assets_path);
  EXPECT_EQ(read->hello.icu_data_path, hello.icu_data_path);
  EXPECT_EQ(read->hello.aot_library_path, hello.aot_library_path);
  EXPECT_EQ(read->hello.entrypoint, "");
  EXPECT_EQ(read->hello.arguments, hello.arguments);
}

TEST(EngineLinesTest, ReadsEvents) {
  struct Case {
    std::string line;
    EngineEvent expected;
  };
  // Fields left out of an expected event take their defaults: {"first_frame"} means no subject, 0
  // for the sizes and -1 for both counts. The plain engine_destroyed line thus expects -1 and -1,
  // the one with counts 27 and 1.
  const Case cases[] = {
      {EventLine("registrar", "plugin", "FirebaseCorePluginCApi"),
       {"registrar", "FirebaseCorePluginCApi"}},
      {EventLine("handler_set", "channel", "a.b"), {"handler_set", "a.b"}},
      {EventLine("handler_cleared", "channel", "a.b"),
       {"handler_cleared", "a.b"}},
      {ViewCreatedLine(1272, 693), {"view_created", "", 1272, 693}},
      {EventLine("first_frame"), {"first_frame"}},
      {EventLine("window_shown"), {"window_shown"}},
      {EventLine("engine_destroyed"), {"engine_destroyed"}},
      {EngineDestroyedLine(27, 1), {"engine_destroyed", "", 0, 0, 27, 1}},
      // A later engine's event: its name only.
      {EventLine("something_new", "channel", "x"), {"something_new"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const EngineLine parsed = MustParse(c.line);
    const auto* event = std::get_if<EngineEvent>(&parsed);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->name, c.expected.name);
    // For something_new this shows that the channel "x" was ignored: the subject must stay empty.
    EXPECT_EQ(event->subject, c.expected.subject);
    EXPECT_EQ(event->width, c.expected.width);
    EXPECT_EQ(event->height, c.expected.height);
    EXPECT_EQ(event->registrars_destroyed, c.expected.registrars_destroyed);
    EXPECT_EQ(event->destruction_handlers, c.expected.destruction_handlers);
  }
}

TEST(EngineLinesTest, ReadsResponsesKeepingAbsentApartFromEmpty) {
  struct Case {
    std::string line;
    bool unhandled;
    OptionalBytes bytes;
  };
  // An empty vector and nullopt must not merge: the first is a reply of zero bytes, the second no
  // reply bytes at all. The unhandled line has no bytes either, so the flag is what tells those
  // two apart.
  const Case cases[] = {
      {ResponseLine(7, std::vector<uint8_t>{0x0c, 0x01, 0x00}), false,
       std::vector<uint8_t>{0x0c, 0x01, 0x00}},
      {ResponseLine(7, std::vector<uint8_t>{}), false, std::vector<uint8_t>{}},
      {ResponseLine(7, std::nullopt), false, std::nullopt},
      {UnhandledLine(7), true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const EngineLine parsed = MustParse(c.line);
    const auto* response = std::get_if<EngineResponse>(&parsed);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->id, 7);
    EXPECT_EQ(response->unhandled, c.unhandled);
    EXPECT_EQ(response->bytes, c.bytes);
  }
}

TEST(EngineLinesTest, ReadsHostMessagesInfoAndTheEnd) {
  {
    const EngineLine parsed = MustParse(MessageLine(
        3, "ch", std::vector<uint8_t>{0xab}, /*expects_reply=*/true));
    const auto* message = std::get_if<EngineMessage>(&parsed);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->id, 3);
    EXPECT_EQ(message->channel, "ch");
    EXPECT_EQ(message->bytes, (std::vector<uint8_t>{0xab}));
    EXPECT_TRUE(message->expects_reply);
  }
  {
    PeerState state;
    state.title = "Velmo";
    state.class_name = "FLUTTER_RUNNER_WIN32_WINDOW";
    const int64_t rect[4] = {10, 10, 1280, 720};
    std::copy(rect, rect + 4, state.window_rect);
    state.client_size[0] = 1272;
    state.client_size[1] = 693;
    state.visible = true;
    state.dpi = 144;
    // Out of alphabetical order, so the check below fails if the reader sorts the names.
    state.registrars = {"B", "A"};
    state.channels = {"a", "b"};
    state.font_reloads = 1;
    state.frames = 9;
    state.textures = 2;
    const EngineLine parsed = MustParse(InfoLine(11, state));
    const auto* info = std::get_if<EngineInfo>(&parsed);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->id, 11);
    EXPECT_EQ(info->state.title, state.title);
    EXPECT_EQ(info->state.class_name, state.class_name);
    EXPECT_TRUE(std::equal(rect, rect + 4, info->state.window_rect));
    EXPECT_EQ(info->state.client_size[0], 1272);
    EXPECT_EQ(info->state.client_size[1], 693);
    EXPECT_TRUE(info->state.visible);
    EXPECT_EQ(info->state.dpi, 144);
    EXPECT_EQ(info->state.registrars, state.registrars);
    EXPECT_EQ(info->state.channels, state.channels);
    EXPECT_EQ(info->state.font_reloads, 1);
    EXPECT_EQ(info->state.frames, 9);
    EXPECT_EQ(info->state.textures, 2);
  }
  {
    // The result is signed, so -1 has to come back as -1.
    const EngineLine parsed = MustParse(WindowMessageLine(4, -1, true));
    const auto* message = std::get_if<EngineWindowMessage>(&parsed);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->id, 4);
    EXPECT_EQ(message->result, -1);
    EXPECT_TRUE(message->consumed);
  }
  {
    const EngineLine parsed = MustParse(UnansweredLine({5, 9}));
    const auto* unanswered = std::get_if<EngineUnanswered>(&parsed);
    ASSERT_NE(unanswered, nullptr);
    EXPECT_EQ(unanswered->ids, (std::vector<int64_t>{5, 9}));
  }
  {
    // The quotes in the text have to survive escaping by the writer and unescaping by the reader.
    const EngineLine parsed = MustParse(ErrorLine("bad \"line\""));
    const auto* error = std::get_if<EngineError>(&parsed);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message, "bad \"line\"");
  }
}

TEST(EngineLinesTest, IgnoresUnknownMembers) {
  // The unknown member sits before the required ones and holds nested values, so the reader must
  // find members by name and not by position.
  const EngineLine parsed = MustParse(
      R"({"op":"response","later":[1,{"x":null}],"id":2,"bytes":"00"})");
  const auto* response = std::get_if<EngineResponse>(&parsed);
  ASSERT_NE(response, nullptr);
  EXPECT_EQ(response->bytes, (std::vector<uint8_t>{0x00}));
}

TEST(EngineLinesTest, RejectsMalformedLines) {
  // The list runs from broken JSON through a missing, ill-typed or unknown op to faults in single
  // ops: an id of 1.5, a hex string of odd length ("0"), a window_rect of three numbers, unhandled
  // set to false. Adjacent literals with no comma between them join into one line, as in the hello
  // entry and the first info entry.
  const char* const lines[] = {
      "",
      "not json",
      "[1,2]",
      R"({"id":1})",
      R"({"op":5})",
      R"({"op":"nonsense"})",
      R"({"op":"hello","assets_path":"a","icu_data_path":"b",)"
      R"("aot_library_path":"c","entrypoint":"d","arguments":["x",1]})",
      R"({"op":"event"})",
      R"({"op":"event","name":"registrar"})",
      R"({"op":"event","name":"handler_set","channel":7})",
      R"({"op":"event","name":"view_created","width":1})",
      R"({"op":"event","name":"engine_destroyed","registrars_destroyed":"2"})",
      R"({"op":"response","bytes":"00"})",
      R"({"op":"response","id":1.5,"bytes":"00"})",
      R"({"op":"response","id":1})",
      R"({"op":"response","id":1,"bytes":"0"})",
      R"({"op":"response","id":1,"bytes":"zz"})",
      R"({"op":"response","id":1,"unhandled":false})",
      R"({"op":"message","id":1,"channel":"c","bytes":null})",
      R"({"op":"info","id":1,"title":"t","class_name":"c",)"
      R"("window_rect":[1,2,3],"client_size":[1,2],"visible":true,"dpi":96,)"
      R"("registrars":[],"channels":[],"font_reloads":0,"frames":0,)"
      R"("textures":0})",
      R"({"op":"info","id":1})",
      R"({"op":"window_message","id":1,"result":0})",
      R"({"op":"unanswered","ids":["1"]})",
      R"({"op":"error"})",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    EngineLine parsed;
    std::string error;
    EXPECT_FALSE(ParseEngineLine(line, &parsed, &error));
    EXPECT_FALSE(error.empty());
    // The contract is a one-line error, so a line break in it is a failure.
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

TEST(PeerCommandLinesTest, AreWhatTheEngineReads) {
  {
    const std::string line =
        SendLine(3, "ch", std::vector<uint8_t>{0x0c, 0x00});
    // Comparing the full text pins the member order, the lower-case hex and the final newline; a
    // round trip alone would not notice a change in these.
    EXPECT_EQ(line,
              "{\"op\":\"send\",\"id\":3,\"channel\":\"ch\","
              "\"bytes\":\"0c00\"}\n");
    PeerCommand command;
    std::string error;
    ASSERT_TRUE(ParsePeerCommand(line, &command, &error)) << error;
    const auto* send = std::get_if<PeerSend>(&command);
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(send->id, 3);
    EXPECT_EQ(send->channel, "ch");
    EXPECT_EQ(send->bytes, (std::vector<uint8_t>{0x0c, 0x00}));
  }
  {
    // This command is reused: a successful parse replaces the alternative it held, so the checks
    // look at the latest line.
    PeerCommand command;
    std::string error;
    ASSERT_TRUE(
        ParsePeerCommand(SendLine(4, "c", std::nullopt), &command, &error))
        << error;
    // Fatal, so the std::get below cannot throw bad_variant_access.
    ASSERT_NE(std::get_if<PeerSend>(&command), nullptr);
    EXPECT_FALSE(std::get<PeerSend>(command).bytes.has_value());

    ASSERT_TRUE(ParsePeerCommand(ReplyLine(5, std::vector<uint8_t>{}), &command,
                                 &error))
        << error;
    const auto* reply = std::get_if<PeerReply>(&command);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->id, 5);
    // A reply of zero bytes comes back as an engaged empty vector, unlike the send above, which
    // has none.
    EXPECT_EQ(reply->bytes, std::vector<uint8_t>{});

    ASSERT_TRUE(ParsePeerCommand(CloseLine(), &command, &error)) << error;
    EXPECT_TRUE(std::holds_alternative<PeerClose>(command));

    ASSERT_TRUE(ParsePeerCommand(InfoRequestLine(6), &command, &error))
        << error;
    ASSERT_NE(std::get_if<PeerInfoRequest>(&command), nullptr);
    EXPECT_EQ(std::get<PeerInfoRequest>(command).id, 6);
  }
  {
    // Full-width wparam (travels as its two's complement) and a negative
    // lparam come back unchanged.
    PeerWindowMessage sent;
    sent.id = 7;
    // The largest 32-bit value; as a 64-bit integer it stays positive, 4294967295, whereas the
    // wparam of all ones is written as -1.
    sent.msg = 0xFFFFFFFFu;
    sent.wparam = ~uint64_t{0};
    sent.lparam = -2;
    sent.consume = true;
    sent.result = -9;
    PeerCommand command;
    std::string error;
    ASSERT_TRUE(ParsePeerCommand(WindowMessageRequestLine(sent), &command,
                                 &error))
        << error;
    const auto* read = std::get_if<PeerWindowMessage>(&command);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->id, 7);
    EXPECT_EQ(read->msg, 0xFFFFFFFFu);
    EXPECT_EQ(read->wparam, ~uint64_t{0});
    EXPECT_EQ(read->lparam, -2);
    EXPECT_TRUE(read->consume);
    EXPECT_EQ(read->result, -9);
  }
}

}  // namespace
}  // namespace stand_in
