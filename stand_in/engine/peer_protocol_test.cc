/*
 * Tests the peer protocol through its public functions, mostly with tables of cases run in a loop
 * under SCOPED_TRACE, so a failure shows which case it belongs to. The parse tests read commands
 * through Parse or check the text of errors, and the line tests compare whole lines byte for byte.
 * One test joins both directions by feeding the bytes of a written message back as a reply. The
 * splitter tests collect what the handlers receive in a Split, filled by FeedAll chunk by chunk.
 */
#include "stand_in/engine/peer_protocol.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace stand_in {
namespace {

using Bytes = std::vector<uint8_t>;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Uses EXPECT_TRUE because the ASSERT macros need a function that returns void. After a failed
// parse the caller gets a default command, which holds a PeerSend, so std::get for another type
// then throws.
PeerCommand Parse(std::string_view line) {
  PeerCommand command;
  std::string error;
  EXPECT_TRUE(ParsePeerCommand(line, &command, &error)) << error;
  return command;
}

TEST(PeerProtocolParseTest, ReadsEveryOp) {
  {
    // One line covers several rules: a negative id, a channel outside ASCII, hex digits in both
    // cases, and an unknown member "x" that must be ignored.
    const PeerCommand command = Parse(
        R"({"op":"send","id":-7,"channel":"c/ü","bytes":"00fFa0","x":[1]})");
    const PeerSend send = std::get<PeerSend>(command);
    EXPECT_EQ(send.id, -7);
    EXPECT_EQ(send.channel, "c/\xC3\xBC");
    EXPECT_EQ(send.bytes, Bytes({0x00, 0xff, 0xa0}));
  }
  {
    // Absent bytes and zero bytes stay apart.
    const PeerSend absent = std::get<PeerSend>(
        Parse(R"({"op":"send","id":1,"channel":"c","bytes":null})"));
    EXPECT_EQ(absent.bytes, std::nullopt);
    // Empty hex text must give a present but empty vector; comparing with Bytes() would fail for
    // nullopt.
    const PeerSend empty = std::get<PeerSend>(
        Parse(R"({"op":"send","id":1,"channel":"c","bytes":""})"));
    EXPECT_EQ(empty.bytes, Bytes());
  }
  {
    // The id is 2^53 + 1, which a double cannot hold, so this fails if integers pass through
    // floating point on the way. The op stands last to show that member order does not matter.
    const PeerReply reply = std::get<PeerReply>(
        Parse(R"({"bytes":"0102","id":9007199254740993,"op":"reply"})"));
    EXPECT_EQ(reply.id, 9007199254740993);
    EXPECT_EQ(reply.bytes, Bytes({1, 2}));
  }
  // The splitter removes only '\n', so a peer that ends lines with "\r\n" leaves a '\r' that the
  // parser has to accept.
  EXPECT_TRUE(
      std::holds_alternative<PeerClose>(Parse(" {\"op\":\"close\"}\r")));
  EXPECT_EQ(std::get<PeerInfoRequest>(Parse(R"({"op":"info","id":3})")).id, 3);
  {
    // msg is the largest value that fits, and wparam -1 must come out with all 64 bits set, while
    // lparam and result keep their signs.
    const PeerWindowMessage message = std::get<PeerWindowMessage>(
        Parse(R"({"op":"window_message","id":4,"msg":4294967295,)"
              R"("wparam":-1,"lparam":-2,"consume":true,"result":-3})"));
    EXPECT_EQ(message.id, 4);
    EXPECT_EQ(message.msg, 0xFFFFFFFFu);
    EXPECT_EQ(message.wparam, ~uint64_t{0});
    EXPECT_EQ(message.lparam, -2);
    EXPECT_TRUE(message.consume);
    EXPECT_EQ(message.result, -3);
  }
}

TEST(PeerProtocolParseTest, RejectsBadLinesWithOneLineReasons) {
  // The first rows break the line as a whole, the later ones a single member. Near misses matter
  // most: 1e2 is a whole number but not written as an integer, 9223372036854775808 is one past the
  // int64_t maximum, and msg is tried just outside both ends of its range.
  const struct {
    const char* line;
    const char* reason;
  } kCases[] = {
      {"", "line is not JSON"},
      {"{\"op\":\"close\"", "line is not JSON"},
      {"{\"op\":\"close\"}{}", "line is not JSON"},
      {"[\"op\",\"close\"]", "line is not a JSON object"},
      {"{}", "member \"op\" is missing"},
      {"{\"op\":1}", "member \"op\" must be a string"},
      {"{\"op\":\"launch\"}", "unknown op \"launch\""},
      {"{\"op\":\"send\",\"channel\":\"c\",\"bytes\":\"\"}",
       "\"send\": member \"id\" is missing"},
      {"{\"op\":\"send\",\"id\":1.5,\"channel\":\"c\",\"bytes\":\"\"}",
       "\"send\": member \"id\" must be an integer"},
      {"{\"op\":\"send\",\"id\":\"1\",\"channel\":\"c\",\"bytes\":\"\"}",
       "\"send\": member \"id\" must be an integer"},
      {"{\"op\":\"send\",\"id\":1e2,\"channel\":\"c\",\"bytes\":\"\"}",
       "\"send\": member \"id\" must be an integer"},
      {"{\"op\":\"send\",\"id\":9223372036854775808,\"channel\":\"c\","
       "\"bytes\":\"\"}",
       "\"send\": member \"id\" must be an integer"},
      {"{\"op\":\"send\",\"id\":1,\"bytes\":\"\"}",
       "\"send\": member \"channel\" is missing"},
      {"{\"op\":\"send\",\"id\":1,\"channel\":null,\"bytes\":\"\"}",
       "\"send\": member \"channel\" must be a string"},
      {"{\"op\":\"send\",\"id\":1,\"channel\":\"a\\u0000b\",\"bytes\":\"\"}",
       "\"send\": member \"channel\" must not contain U+0000"},
      {"{\"op\":\"send\",\"id\":1,\"channel\":\"c\"}",
       "\"send\": member \"bytes\" is missing"},
      {"{\"op\":\"send\",\"id\":1,\"channel\":\"c\",\"bytes\":\"abc\"}",
       "\"send\": member \"bytes\" hex text has an odd number of digits"},
      {"{\"op\":\"send\",\"id\":1,\"channel\":\"c\",\"bytes\":\"0g\"}",
       "\"send\": member \"bytes\" hex text has a character"},
      {"{\"op\":\"send\",\"id\":1,\"channel\":\"c\",\"bytes\":[1]}",
       "\"send\": member \"bytes\" must be hex text or null"},
      {"{\"op\":\"reply\",\"bytes\":\"\"}",
       "\"reply\": member \"id\" is missing"},
      {"{\"op\":\"reply\",\"id\":1}", "\"reply\": member \"bytes\" is missing"},
      {"{\"op\":\"info\"}", "\"info\": member \"id\" is missing"},
      {"{\"op\":\"window_message\",\"id\":1,\"msg\":-1,\"wparam\":0,"
       "\"lparam\":0,\"consume\":false,\"result\":0}",
       "\"window_message\": member \"msg\" must fit 32 bits unsigned"},
      {"{\"op\":\"window_message\",\"id\":1,\"msg\":4294967296,\"wparam\":0,"
       "\"lparam\":0,\"consume\":false,\"result\":0}",
       "\"window_message\": member \"msg\" must fit 32 bits unsigned"},
      {"{\"op\":\"window_message\",\"id\":1,\"msg\":16,\"wparam\":0,"
       "\"lparam\":0,\"consume\":1,\"result\":0}",
       "\"window_message\": member \"consume\" must be true or false"},
      {"{\"op\":\"window_message\",\"id\":1,\"msg\":16,\"wparam\":0,"
       "\"lparam\":0,\"consume\":false}",
       "\"window_message\": member \"result\" is missing"},
      {"{\"op\":\"window_message\",\"id\":1,\"msg\":16,\"lparam\":0,"
       "\"consume\":false,\"result\":0}",
       "\"window_message\": member \"wparam\" is missing"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.line);
    PeerCommand command;
    std::string error;
    EXPECT_FALSE(ParsePeerCommand(test.line, &command, &error));
    // Matching a part of the text leaves the JSON parser free to add details after "line is not
    // JSON".
    EXPECT_THAT(error, HasSubstr(test.reason));
    // The header promises an error of one line, so a newline from the input must not get through.
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

TEST(PeerProtocolLineTest, WritesCanonicalLines) {
  PeerState state;
  state.title = "Velmo \"1\"";
  state.class_name = "FLUTTER_RUNNER_WIN32_WINDOW";
  // A window may lie partly left of the screen, so a negative coordinate has to survive.
  state.window_rect[0] = -8;
  state.window_rect[1] = 10;
  state.window_rect[2] = 1280;
  state.window_rect[3] = 720;
  state.client_size[0] = 1264;
  state.client_size[1] = 681;
  state.visible = true;
  state.dpi = 144;
  // The names are out of alphabetical order on purpose: the writer must keep the given order and
  // not sort.
  state.registrars = {"b", "a"};
  state.channels = {"x"};
  // The three counters differ, so two swapped members would show in the expected text.
  state.font_reloads = 2;
  state.frames = 3;
  state.textures = 1;
  PeerHello hello{"data\\flutter_assets",
                  "data\\icudtl.dat",
                  "data\\app.so",
                  "",
                  {"--peer=127.0.0.1:5", "\xC3\xBC", ""}};

  const struct {
    std::string line;
    const char* expected;
  } kCases[] = {
      {HelloLine(hello),
       R"({"op":"hello","assets_path":"data\\flutter_assets",)"
       R"("icu_data_path":"data\\icudtl.dat","aot_library_path":"data\\app.so",)"
       R"("entrypoint":"","arguments":["--peer=127.0.0.1:5","ü",""]})"},
      {EventLine("first_frame"), R"({"op":"event","name":"first_frame"})"},
      {EventLine("registrar", "plugin", "p\n"),
       R"({"op":"event","name":"registrar","plugin":"p\n"})"},
      {ViewCreatedLine(1280, 720),
       R"({"op":"event","name":"view_created","width":1280,"height":720})"},
      {ResponseLine(5, Bytes{0xAB, 0x01}),
       R"({"op":"response","id":5,"bytes":"ab01"})"},
      {ResponseLine(-5, std::nullopt),
       R"({"op":"response","id":-5,"bytes":null})"},
      {ResponseLine(6, Bytes{}), R"({"op":"response","id":6,"bytes":""})"},
      {UnhandledLine(7), R"({"op":"response","id":7,"unhandled":true})"},
      {MessageLine(8, "ch", Bytes{0}, true),
       R"({"op":"message","id":8,"channel":"ch","bytes":"00","expects_reply":true})"},
      {MessageLine(9, "ch", std::nullopt, false),
       R"({"op":"message","id":9,"channel":"ch","bytes":null,"expects_reply":false})"},
      {InfoLine(10, state),
       R"({"op":"info","id":10,"title":"Velmo \"1\"",)"
       R"("class_name":"FLUTTER_RUNNER_WIN32_WINDOW",)"
       R"("window_rect":[-8,10,1280,720],"client_size":[1264,681],)"
       R"("visible":true,"dpi":144,"registrars":["b","a"],"channels":["x"],)"
       R"("font_reloads":2,"frames":3,"textures":1})"},
      {WindowMessageLine(11, -1, true),
       R"({"op":"window_message","id":11,"result":-1,"consumed":true})"},
      {UnansweredLine({}), R"({"op":"unanswered","ids":[]})"},
      {UnansweredLine({3, 1}), R"({"op":"unanswered","ids":[3,1]})"},
      {ErrorLine("bad \x01"), R"({"op":"error","message":"bad \u0001"})"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.expected);
    // Full equality fixes the member order, the absence of whitespace and the single '\n' at the
    // end. A new member in a line needs its row changed here.
    EXPECT_EQ(test.line, std::string(test.expected) + "\n");
  }
}

TEST(PeerProtocolLineTest, ParsesWhatThePeerWouldEchoBack) {
  // A message line's bytes read back through a reply unchanged, large ones
  // included.
  Bytes payload(100000);
  // As 7 and 256 share no factor, i * 7 cut to a byte runs through all 256 values before it
  // repeats: index 36 gives 252, index 37 gives 259 - 256 = 3.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i * 7);
  std::string line = MessageLine(1, "c", payload, true);
  // The slice from "bytes" up to the next member is reused as it stands, which relies on
  // MessageLine writing "expects_reply" directly after "bytes".
  const size_t start = line.find("\"bytes\":");
  const size_t end = line.find(",\"expects_reply\"");
  // Must stop the test here, since substr throws when start is npos.
  ASSERT_NE(start, std::string::npos);
  const std::string reply =
      "{\"op\":\"reply\",\"id\":1," + line.substr(start, end - start) + "}";
  EXPECT_EQ(std::get<PeerReply>(Parse(reply)).bytes, payload);
}

TEST(PeerAddressTest, FindsTheFirstPeerSwitch) {
  // The failing rows sit next to the limits: ports 0 and 65536 around the valid range, 256 for an
  // address part, and three or five parts instead of four. In "first wins" the bad second switch
  // must not cause an error, because the search has already ended.
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    bool ok;
    const char* host;  // none: no switch
    uint16_t port;
  } kCases[] = {
      {"none", {}, true, nullptr, 0},
      {"other arguments",
       {"--peer", "peer=1", "x--peer=1.2.3.4:5"},
       true,
       nullptr,
       0},
      {"plain", {"a", "--peer=127.0.0.1:4711"}, true, "127.0.0.1", 4711},
      {"first wins", {"--peer=10.0.0.1:1", "--peer=bad"}, true, "10.0.0.1", 1},
      {"highest port",
       {"--peer=255.255.255.255:65535"},
       true,
       "255.255.255.255",
       65535},
      {"port zero", {"--peer=127.0.0.1:0"}, false, nullptr, 0},
      {"port too big", {"--peer=127.0.0.1:65536"}, false, nullptr, 0},
      {"signed port", {"--peer=127.0.0.1:+80"}, false, nullptr, 0},
      {"no port", {"--peer=127.0.0.1"}, false, nullptr, 0},
      {"empty port", {"--peer=127.0.0.1:"}, false, nullptr, 0},
      {"host name", {"--peer=localhost:80"}, false, nullptr, 0},
      {"short host", {"--peer=127.0.1:80"}, false, nullptr, 0},
      {"long host", {"--peer=1.2.3.4.5:80"}, false, nullptr, 0},
      {"octet too big", {"--peer=256.0.0.1:80"}, false, nullptr, 0},
      {"empty octet", {"--peer=1..2.3:80"}, false, nullptr, 0},
      {"IPv6", {"--peer=::1:80"}, false, nullptr, 0},
      {"empty", {"--peer="}, false, nullptr, 0},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    std::optional<PeerAddress> address;
    std::string error;
    EXPECT_EQ(FindPeerAddress(test.arguments, &address, &error), test.ok);
    if (!test.ok) {
      EXPECT_THAT(error, HasSubstr("malformed peer switch"));
      // For a malformed switch only the result and the error are checked, not what the address
      // holds.
      continue;
    }
    // Having no switch is a success with an empty address, so presence is checked apart from the
    // return value.
    ASSERT_EQ(address.has_value(), test.host != nullptr);
    if (address) {
      EXPECT_EQ(address->host, test.host);
      EXPECT_EQ(address->port, test.port);
    }
  }
}

struct Split {
  // Holds copies, because the views passed to the handler end with the call.
  std::vector<std::string> lines;
  int overlong = 0;
};

// Takes the splitter by reference, so a line begun in one chunk can be finished by the next, as on
// a real stream.
void FeedAll(LineSplitter& splitter, const std::vector<std::string>& chunks,
             Split* out) {
  for (const std::string& chunk : chunks) {
    splitter.Feed(
        chunk, [out](std::string_view line) { out->lines.emplace_back(line); },
        [out] { ++out->overlong; });
  }
}

TEST(LineSplitterTest, CutsAtNewlinesAcrossChunks) {
  // Text after the last '\n' is not delivered: "a\nbc\n\nd" gives "a", "bc" and an empty line,
  // while "d" stays in the splitter.
  const struct {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
  } kCases[] = {
      {"one chunk", {"a\nbc\n\nd"}, {"a", "bc", ""}},
      {"split line", {"ab", "c", "\nd\n"}, {"abc", "d"}},
      {"newline alone", {"ab", "\n", "\n"}, {"ab", ""}},
      {"no newline", {"abc"}, {}},
      {"nothing", {""}, {}},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    // A new splitter for each case, or the rest of one case would become the start of the next
    // one's first line.
    LineSplitter splitter;
    Split split;
    FeedAll(splitter, test.chunks, &split);
    EXPECT_EQ(split.lines, test.lines);
    EXPECT_EQ(split.overlong, 0);
  }
}

TEST(LineSplitterTest, DropsAnOverlongLineAndGoesOn) {
  LineSplitter splitter(4);
  Split split;
  // With a limit of 4, "abcd" just fits. "ab" and "cde" make 5, so that line is reported once and
  // dropped through "fgh" and "ij" up to its '\n'. "xy" then arrives whole. "12345" passes the
  // limit and ends within one chunk, so it is the second report, and "ok" shows that reading goes
  // on after it.
  FeedAll(splitter, {"abcd\nab", "cde", "fgh", "ij\nxy\n12345\nok\n"}, &split);
  EXPECT_THAT(split.lines, ElementsAre("abcd", "xy", "ok"));
  EXPECT_EQ(split.overlong, 2);
}

}  // namespace
}  // namespace stand_in
