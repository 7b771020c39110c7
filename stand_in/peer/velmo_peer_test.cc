// Runs the built velmo-peer tool as a subprocess and checks its output, its
// standard error stream and its exit status.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "stand_in/common/json.h"
#include "testing/file_contents.h"
#include "testing/temp_folder.h"
#include "testing/test_process.h"

namespace {

// The status stays -1 when the tool did not start or did not end in time. No test here expects
// that value, so their own checks fail as well.
struct ToolResult {
  int64_t exit_status = -1;
  std::string out;
  std::string err;
};

// Runs velmo-peer with `args` until it ends and collects both output streams;
// a tool that runs past the time limit is killed and fails the test.
ToolResult RunTool(const std::vector<std::string>& args) {
  ToolResult result;
  // Declared before the process so that it is destroyed after it: the output files live in this
  // folder while the tool may still write to them.
  const test::TempFolder folder("velmo-peer-tool-");
  base::ProcessOptions options;
  options.program = VELMO_PEER_PATH;
  options.arguments = args;
  test::TestProcess tool(options, folder.path() / "out", folder.path() / "err");
  if (!tool.started()) {
    // ADD_FAILURE and a return, because the fatal ASSERT macros work only in functions that return
    // void.
    ADD_FAILURE() << tool.start_error();
    return result;
  }
  const std::optional<int64_t> status = tool.Wait(std::chrono::seconds(60));
  // Goes on after the failure, so that whatever the tool printed until then still reaches the
  // caller's messages.
  if (!status) ADD_FAILURE() << "velmo-peer did not end within the time limit";
  result.exit_status = status.value_or(-1);
  result.out = tool.Stdout();
  result.err = tool.Stderr();
  return result;
}

// An options message has exactly 14 elements: four texts and ten nulls here. In the hex form 81
// marks the message, 0c a list and 0e its length, 14; each text takes three bytes (07, length 01,
// the letter) and each null one 00.
constexpr char kOptionsKasp[] =
    R"({"options":["k","a","s","p",null,null,null,null,null,null,null,null,null,null]})";
constexpr char kOptionsKaspHex[] =
    "810c0e07016b07016107017307017000000000000000000000";

// Each pair is checked in both directions, so a notation listed here must already be in the
// canonical form that decode prints.
TEST(VelmoPeerTest, EncodeAndDecodeRoundTrip) {
  struct Case {
    std::string notation;
    std::string hex;
  };
  // Numbers are little-endian, and doubles and number lists are padded with zeros to a multiple of
  // their element size, counted from the start of the message. So 1.5 is 06, seven zeros, then
  // eight bytes; [1,-1] as i32s is 09, 02, two zeros, then two times four bytes. An i64 gets no
  // padding. In the map case the tag 06 is byte 15, so the infinity starts at 16 and needs none
  // either.
  const Case kCases[] = {
      {"null", "00"},
      {"true", "01"},
      {"false", "02"},
      {R"({"i32":5})", "0305000000"},
      {R"({"i64":"5"})", "040500000000000000"},
      {R"({"i64":"-9223372036854775808"})", "040000000000000080"},
      {R"({"f64":1.5})", "0600000000000000000000000000f83f"},
      {R"({"f64":"nan"})", "0600000000000000000000000000f87f"},
      {R"({"f64":"-inf"})", "0600000000000000000000000000f0ff"},
      {"\"\xE2\x82\xAC\"", "0703e282ac"},
      {R"({"strhex":"ff61"})", "0702ff61"},
      {R"({"u8":"00ff"})", "080200ff"},
      {R"({"i32s":[1,-1]})", "0902000001000000ffffffff"},
      {R"({"i64s":["1"]})", "0a010000000000000100000000000000"},
      {R"({"f64s":["inf",0.1]})",
       "0b02000000000000000000000000f07f9a9999999999b93f"},
      {R"({"f32s":[0.1,"nan"]})", "0e020000cdcccc3d0000c07f"},
      {R"([true,[],{"map":[]}])", "0c03010c000d00"},
      {R"({"map":[[{"i32":1},"one"],["a",{"f64":"inf"}]]})",
       "0d02030100000007036f6e6507016106000000000000f07f"},
      {kOptionsKasp, kOptionsKaspHex},
      {std::string(R"({"response":["x",)") + kOptionsKasp +
           R"(,false,{"map":[["k",null]]}]})",
       std::string("820c04070178") + kOptionsKaspHex + "020d0107016b00"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.notation);
    const ToolResult encoded = RunTool({"encode", c.notation});
    EXPECT_EQ(encoded.exit_status, 0);
    // The newline is the tool's own: it ends the printed line and is no part of the encoded value.
    EXPECT_EQ(encoded.out, c.hex + "\n");
    EXPECT_EQ(encoded.err, "");
    const ToolResult decoded = RunTool({"decode", c.hex});
    EXPECT_EQ(decoded.exit_status, 0);
    EXPECT_EQ(decoded.out, c.notation + "\n");
    EXPECT_EQ(decoded.err, "");
  }
}

// Input that differs in spelling ends up as one text: map entries sorted by key, hex digits in
// lower case, strhex as a plain string when its bytes are valid UTF-8 (6869 is "hi"), and numbers
// in their short form (2.50e0 is 2.5).
TEST(VelmoPeerTest, DecodePrintsCanonicalForm) {
  struct Case {
    std::string input;
    std::string canonical;
  };
  const Case kCases[] = {
      {R"({ "map" : [ ["b", null], ["a", true] ] })",
       R"({"map":[["a",true],["b",null]]})"},
      {R"({"u8":"ABCDEF"})", R"({"u8":"abcdef"})"},
      {R"({"strhex":"6869"})", R"("hi")"},
      {R"({"f64":2.50e0})", R"({"f64":2.5})"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    const ToolResult encoded = RunTool({"encode", c.input});
    ASSERT_EQ(encoded.exit_status, 0) << encoded.err;
    // Stops here on empty output, since size() - 1 below would wrap around to a huge number.
    ASSERT_FALSE(encoded.out.empty());
    // Drops the newline, which decode would refuse as a character that is not a hex digit.
    const std::string hex = encoded.out.substr(0, encoded.out.size() - 1);
    const ToolResult decoded = RunTool({"decode", hex});
    EXPECT_EQ(decoded.exit_status, 0);
    EXPECT_EQ(decoded.out, c.canonical + "\n");
    // The canonical form encodes to the same bytes.
    EXPECT_EQ(RunTool({"encode", c.canonical}).out, encoded.out);
  }
}

// Short or odd messages decode as the standard format says: the reader's
// failure lines go to the standard error stream and the value read is printed.
TEST(VelmoPeerTest, DecodeShowsWhatTheFormatReads) {
  struct Case {
    std::string hex;
    std::string out;
    std::string err;
  };
  const std::string kInvalidRead =
      "Invalid read in StandardCodecByteStreamReader\n";
  // In the first case the list's second element is an empty i32s whose count is byte 4; moving
  // from offset 5 to the boundary at 8 passes the end of the five bytes, hence the failure line.
  // An i32 with three of its four bytes reads as 0, not as 5. Bytes after a complete value are
  // ignored, as in 0001. Tag 05 reads as text like 07. In the last case key "a" comes twice, and
  // the first value, true, stays.
  const Case kCases[] = {
      {"0c02010900", "[true,{\"i32s\":[]}]", kInvalidRead},
      {"03050000", "{\"i32\":0}", kInvalidRead},
      // The reader moves to the element boundary even for an empty list.
      {"0900", "{\"i32s\":[]}", kInvalidRead},
      {"", "null", kInvalidRead},
      {"0f", "null",
       "Unknown type in StandardCodecSerializer::ReadValueOfType: 15\n"},
      {"0001", "null", ""},
      {"050161", "\"a\"", ""},
      {"0d02070161010701610200", R"({"map":[["a",true]]})", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.hex);
    const ToolResult result = RunTool({"decode", c.hex});
    // A short or unknown message is still a successful decode; only the standard error stream
    // tells that something was off.
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, c.out + "\n");
    EXPECT_EQ(result.err, c.err);
  }
}

// Covers the whole range of refusals: wrong commands, broken JSON, JSON that is no valid value
// notation, bad hex text, messages of the wrong shape and bad demo options. They share one form:
// status 2, nothing on standard output, one line of error.
TEST(VelmoPeerTest, BadInputGetsOneLineAndStatusTwo) {
  const std::string kUsage =
      "usage: velmo-peer encode JSON | velmo-peer decode HEX | "
      "velmo-peer demo [--bundle DIR] [--screenshot FILE] [--timeout "
      "SECONDS]";
  // One null short of the 14 elements that an options message needs.
  const std::string kOptions13 =
      R"({"options":["k","a","s","p",null,null,null,null,null,null,null,null,null]})";
  struct Case {
    std::vector<std::string> args;
    std::string error;
    // Only the start of the line is ours: the rest is the JSON reader's.
    bool starts_with = false;
  };
  // Limits are tested just past their edge: 2147483648 is one more than the largest i32. The path
  // after "at" counts from zero, so /map/1 is the second entry. The newline in the unknown command
  // comes back as the two characters \n, or the error would take two lines. 8107016b holds a text
  // where the options list belongs, and 810c00 an empty list, which fails on its first element.
  const Case kCases[] = {
      {{}, kUsage},
      {{"encode"}, "encode takes exactly one argument; " + kUsage},
      {{"decode"}, "decode takes exactly one argument; " + kUsage},
      {{"encode", "null", "null"},
       "encode takes exactly one argument; " + kUsage},
      {{"frobnicate"}, "unknown command \"frobnicate\"; " + kUsage},
      {{"line\nbreak"}, "unknown command \"line\\nbreak\"; " + kUsage},
      {{"encode", ""}, "JSON: ", true},
      {{"encode", "{"}, "JSON: ", true},
      {{"encode", "[true,]"}, "JSON: ", true},
      {{"encode", "\"\xFF\""}, "JSON: ", true},
      {{"encode", R"("\udc00")"}, "JSON: ", true},
      {{"encode", R"({"i32":1,"i32":1})"},
       R"(JSON: duplicate member name "i32")"},
      {{"encode", "5"},
       R"(value notation: a bare number 5 names no value kind; write {"i32":n}, {"i64":"n"} or {"f64":n})"},
      {{"encode", R"({"i32":2147483648})"},
       "value notation: expected an integer from -2147483648 to "
       "2147483647, got 2147483648 (at /i32)"},
      {{"encode", R"({"i64":"9223372036854775808"})"},
       "value notation: expected decimal text of a 64-bit integer in a "
       R"(string, got "9223372036854775808" (at /i64))"},
      {{"encode", R"({"f32s":[1e39]})"},
       "value notation: 1e39 is out of the range of a float (at /f32s/0)"},
      {{"encode", R"({"f64":1e999})"}, "JSON: ", true},
      {{"encode", R"({"u8":"abc"})"},
       "value notation: hex text has an odd number of digits (3) (at /u8)"},
      {{"encode", R"({"x":1})"},
       R"(value notation: unknown notation object "x")"},
      {{"encode", R"({"map":[["a",null],["a",null]]})"},
       R"(value notation: duplicate map key "a" (at /map/1))"},
      {{"encode", kOptions13},
       "value notation: expected 14 elements, got 13 (at /options)"},
      {{"encode", R"({"response":["x",null,null,{"map":[]}]})"},
       R"(value notation: expected an {"options":[...]} message (at /response/1))"},
      {{"decode", "abc"}, "hex text has an odd number of digits (3)"},
      {{"decode", "0g"},
       "hex text has a character that is not a hex digit at offset 1"},
      {{"decode", "8107016b"}, "undecodable message: bad variant access"},
      {{"decode", "810c00"}, "undecodable message: invalid vector subscript"},
      {{"demo", "--bogus"}, "demo: unknown option \"--bogus\"; " + kUsage},
      {{"demo", "--bundle"}, "demo: --bundle needs a value"},
      {{"demo", "--bundle="}, "demo: --bundle is empty"},
      {{"demo", "--timeout", "0"},
       "demo: --timeout takes a number of seconds from 1 to 86400"},
      {{"demo", "--timeout=5s"},
       "demo: --timeout takes a number of seconds from 1 to 86400"},
  };
  for (const Case& c : kCases) {
    // The last argument names the case in a failure; the case without arguments has none, and
    // back() on an empty vector is undefined.
    SCOPED_TRACE(c.args.empty() ? "(no arguments)" : c.args.back());
    const ToolResult result = RunTool(c.args);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    if (c.starts_with) {
      EXPECT_THAT(result.err, ::testing::StartsWith("velmo-peer: " + c.error));
      // The first newline must be the last character, which proves that there is exactly one line
      // even where its text is not fixed.
      EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
      // One input holds the byte FF, which is never valid UTF-8; the message must not pass it on
      // raw.
      EXPECT_TRUE(stand_in::IsValidUtf8(result.err)) << result.err;
    } else {
      EXPECT_EQ(result.err, "velmo-peer: " + c.error + "\n");
    }
  }
}

// Without a bundle the demo fails at once, before it starts anything.
TEST(VelmoPeerTest, DemoWithoutABundleFails) {
  // The arguments are well formed, so this is a failed run with status 1, not a usage error with
  // status 2. The result goes to standard output and the reason also to the standard error stream.
  const ToolResult result = RunTool(
      {"demo", "--bundle", "/nonexistent/velmo-bundle", "--timeout", "10"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.out.find("FAILED: "), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("demo: failed"), std::string::npos) << result.out;
  EXPECT_NE(result.err.find("velmo-peer demo: "), std::string::npos)
      << result.err;
}

// `demo` against stand-ins for Wine: a program named wine64, found first in
// PATH, that plays (or fails to play) velmo.exe. Each test ends the demo
// within a few seconds.
class DemoFailureTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::create_directory(root_ + "/bin"));
    ASSERT_TRUE(std::filesystem::create_directory(root_ + "/bundle"));
    WriteFile(root_ + "/bundle/velmo.exe", "", 0644);
    const char* path = getenv("PATH");
    // Copied because setenv below may invalidate the pointer that getenv gave, and guarded because
    // a string cannot be built from null.
    saved_path_ = path ? path : "";
    setenv("PATH", (root_ + "/bin:" + saved_path_).c_str(), 1);
  }

  // The environment belongs to the whole test process, so a changed PATH would leak into the tests
  // that run next.
  void TearDown() override { setenv("PATH", saved_path_.c_str(), 1); }

  static void WriteFile(const std::string& path, const std::string& text,
                        mode_t mode) {
    ASSERT_TRUE(test::WriteWholeFile(path, text)) << path;
    // The values of std::filesystem::perms are the POSIX mode bits, so an octal mode such as 0755
    // can be cast as it is.
    std::filesystem::permissions(path,
                                 static_cast<std::filesystem::perms>(mode));
  }

  void FakeWine(const std::string& script) {
    // The execute bits matter as much as the text: the search for Wine and the start of the script
    // both depend on them. The script gets the path of velmo.exe and the --peer argument as its
    // parameters.
    WriteFile(root_ + "/bin/wine64", "#!/bin/sh\n" + script, 0755);
  }

  ToolResult RunDemo(const char* timeout) {
    return RunTool(
        {"demo", "--bundle", root_ + "/bundle", "--timeout", timeout});
  }

  // Must stay above root_: members are initialized in the order they are declared, and root_ reads
  // the folder's path.
  const test::TempFolder folder_{"velmo-peer-demo-"};
  const std::string root_ = folder_.path().string();
  std::string saved_path_;
};

TEST_F(DemoFailureTest, TimesOutAndKillsAVelmoThatNeverConnects) {
  FakeWine("exec sleep 60\n");
  const ToolResult result = RunDemo("2");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.out.find("FAILED: timed out waiting for velmo.exe to "
                            "connect (the run's limit is 2 s)"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("velmo.exe: ended by signal 9"), std::string::npos)
      << result.out;
  EXPECT_NE(result.err.find("velmo-peer demo: timed out"), std::string::npos)
      << result.err;
}

TEST_F(DemoFailureTest, ReportsAVelmoThatEndsBeforeConnecting) {
  FakeWine("exit 3\n");
  // Far more time than the script needs, so the run fails because the child ended and not because
  // time ran out.
  const ToolResult result = RunDemo("30");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.out.find("FAILED: velmo.exe ended before it connected"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("velmo.exe: exit code 3"), std::string::npos)
      << result.out;
}

TEST_F(DemoFailureTest, ReportsAnEngineThatHangsUpEarly) {
  // Connects, says hello with the switch it was given, and leaves.
  FakeWine(R"(exec python3 - "$@" <<'PY'
import json, socket, sys
peer = [a for a in sys.argv[1:] if a.startswith("--peer=")][0]
port = int(peer.rsplit(":", 1)[1])
with socket.create_connection(("127.0.0.1", port)) as s:
    hello = {"op": "hello", "assets_path": "data\\flutter_assets",
             "icu_data_path": "data\\icudtl.dat",
             "aot_library_path": "data\\app.so", "entrypoint": "",
             "arguments": [peer]}
    s.sendall((json.dumps(hello) + "\n").encode())
sys.exit(0)
PY
)");
  const ToolResult result = RunDemo("30");
  // The child ends with exit code 0, yet the run fails: a good exit does not replace the channels
  // that the demo was waiting for.
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.out.find("hello: entrypoint \"\", arguments [\"--peer="),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("FAILED: the engine closed the connection while "
                            "waiting for the firebase_core channels"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("velmo.exe: exit code 0"), std::string::npos)
      << result.out;
}

}  // namespace
