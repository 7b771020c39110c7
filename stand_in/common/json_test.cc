/*
 * Checks the JSON layer through its public functions, mostly with tables of input and expected
 * result. Accepted text is parsed and written back, while refused text is checked for its error
 * line. Other tests cover the integer range, the kept texts of doubles, string escapes, UTF-8
 * checking and wide objects. The cases do not depend on each other, and SCOPED_TRACE names the one
 * that failed.
 */
#include "stand_in/common/json.h"

#include <cstdint>
#include <limits>
#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace stand_in {
namespace {

using ::testing::StartsWith;

// Builds `depth` nested containers around `inner`. Objects need a member name at each level, so
// Nested(2, '{', '}', "1") gives {"k":{"k":1}}, while arrays give [[1]].
std::string Nested(int depth, char open, char close, std::string_view inner) {
  std::string text;
  for (int i = 0; i < depth; ++i) {
    text.push_back(open);
    if (open == '{') text.append("\"k\":");
  }
  text.append(inner);
  text.append(static_cast<size_t>(depth), close);
  return text;
}

TEST(JsonTest, ReadsAndWritesCompactly) {
  struct Case {
    std::string input;
    std::string compact;
  };
  const Case kCases[] = {
      {" { \"a\" : [ 1 , -2 , true , false , null , \"x\" ] }\r\n\t",
       R"({"a":[1,-2,true,false,null,"x"]})"},
      // Members keep the order in which they were written.
      {R"({"b":1,"a":2,"c":{}})", R"({"b":1,"a":2,"c":{}})"},
      {"[ ]", "[]"},
      {"\"x\"", "\"x\""},
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"},
      {R"("\"\\\/\b\f\n\r\t")", R"("\"\\/\b\f\n\r\t")"},
      {R"("\u0041\u00e9\u20AC\ud83d\ude00")",
       "\"A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {R"("\u0000\u0001\u001F\u007f")", "\"\\u0000\\u0001\\u001f\x7F\""},
      {Nested(kMaxJsonDepth, '[', ']', "1"),
       Nested(kMaxJsonDepth, '[', ']', "1")},
      {Nested(kMaxJsonDepth, '{', '}', "1"),
       Nested(kMaxJsonDepth, '{', '}', "1")},
  };
  for (const Case& c : kCases) {
    // Cut to 80 bytes because the nested inputs are long and would swamp the failure output.
    SCOPED_TRACE(c.input.substr(0, 80));
    Json value;
    std::string error;
    ASSERT_TRUE(ParseJson(c.input, &value, &error)) << error;
    EXPECT_EQ(ToJson(value), c.compact);
  }
}

// Each refusal is one line; the limits of our own say what they refuse.
TEST(JsonTest, RefusesWhatIsNotJsonOrBreaksALimit) {
  struct Case {
    std::string input;
    std::string error;  // the whole line, or empty: any line of nlohmann's
  };
  // The two number rows take different paths: nlohmann itself refuses 1e400 as an overflow, but it
  // would take -1e-400 as zero, and only the from_chars check in number_float catches that. The
  // row with a NUL needs the explicit length 7, or the string would end at the NUL. In the wide
  // object, names a to h are searched directly, "i" causes the index to be built, and the second
  // "c" is found there.
  const Case kCases[] = {
      {"", ""},
      {"[1,]", ""},
      {"{\"a\":1", ""},
      {"{a:1}", ""},
      {"[1] 2", ""},
      {"01", ""},
      {"NaN", ""},
      {"\"a\nb\"", ""},
      {"\"\\ud800\"", ""},
      {"\"\xC3\"", ""},
      {"\"\xED\xA0\x80\"", ""},
      {std::string("[1,\0 2]", 7), ""},
      {"/* comment */ 1", ""},
      {"\xEF\xBB\xBF{}", "JSON: a byte order mark is not JSON"},
      {"1e400", "JSON: number overflow parsing '1e400'"},
      {"[-1e-400]", "JSON: number out of the range of a double: -1e-400"},
      {R"({"a":1,"a":2})", R"(JSON: duplicate member name "a")"},
      // A wide object is checked through an index of its names.
      {R"([{"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,"c":10}])",
       R"(JSON: duplicate member name "c")"},
      {Nested(kMaxJsonDepth + 1, '[', ']', "1"),
       "JSON: values nest deeper than 256 levels"},
      {Nested(kMaxJsonDepth + 1, '{', '}', "1"),
       "JSON: values nest deeper than 256 levels"},
      // Refused while read, long before the end: no recursion, no stack.
      {std::string(100000, '['), "JSON: values nest deeper than 256 levels"},
      {Nested(100000, '{', '}', "1"),
       "JSON: values nest deeper than 256 levels"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input.substr(0, 80));
    Json value;
    std::string error;
    EXPECT_FALSE(ParseJson(c.input, &value, &error));
    // Where the wording is nlohmann's own, only the prefix is checked, so the test does not depend
    // on the library's messages.
    if (c.error.empty()) {
      EXPECT_THAT(error, StartsWith("JSON: "));
    } else {
      EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

TEST(JsonTest, HoldsIntegersExactlyAndTellsThemFromDoubles) {
  struct Case {
    const char* text;
    bool is_int64;
    int64_t value;
  };
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so a detour through double would
  // show as ...992. 9223372036854775808 parses as an unsigned number and is refused by GetInt64's
  // range check. -9223372036854775809 fits no integer type of the parser and is held as a double.
  // 1.0 and 1e2 are doubles although their values are whole.
  const Case kCases[] = {
      {"0", true, 0},
      {"-0", true, 0},
      {"9223372036854775807", true, std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", true, std::numeric_limits<int64_t>::min()},
      {"9007199254740993", true, 9007199254740993},
      {"9223372036854775808", false, 0},
      {"-9223372036854775809", false, 0},
      {"1.0", false, 0},
      {"1e2", false, 0},
      {"\"5\"", false, 0},
      {"true", false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    Json value;
    std::string error;
    ASSERT_TRUE(ParseJson(c.text, &value, &error)) << error;
    // Starts at -1, a value that no row expects, so a read that returned true without setting it
    // would fail even for 0.
    int64_t read = -1;
    EXPECT_EQ(GetInt64(value, &read), c.is_int64);
    if (c.is_int64) {
      EXPECT_EQ(read, c.value);
    }
  }
}

TEST(JsonTest, KeepsTheTextOfEachDouble) {
  Json value;
  NumberTexts texts;
  std::string error;
  // The map's keys are addresses inside `value`, so the lookups below work only while that tree is
  // neither moved nor changed. They name members that exist, since operator[] on a non-const
  // object would add a missing one.
  ASSERT_TRUE(ParseJson(R"([1.50,{"a":7.038531e-26,"b":[2,-0.0]},3E2])", &value,
                        &error, &texts))
      << error;
  // 1.50, 7.038531e-26, -0.0 and 3E2 are doubles; the 2 is an integer and is not counted.
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts.at(&value[0]), "1.50");
  EXPECT_EQ(texts.at(&value[1]["a"]), "7.038531e-26");
  EXPECT_EQ(texts.at(&value[1]["b"][1]), "-0.0");
  EXPECT_EQ(texts.at(&value[2]), "3E2");
  // Integers are held exactly; they have no entry.
  EXPECT_EQ(texts.count(&value[1]["b"][0]), 0u);
}

TEST(JsonTest, WritesStringsWithMinimalEscapesAndOnlyUtf8) {
  struct Case {
    std::string text;
    std::string json;
  };
  const Case kCases[] = {
      {"plain / text", "\"plain / text\""},
      {std::string("a\0b", 3), "\"a\\u0000b\""},
      {"\x1B\x7F", "\"\\u001b\x7F\""},
      {"\"\\", "\"\\\"\\\\\""},
      {"\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      // Bytes that are not UTF-8 become U+FFFD: one for each byte that
      // starts no character, one for a character cut short.
      {"a\xFF"
       "b\xC3",
       "\"a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD\""},
      {"\xE2\x82(", "\"\xEF\xBF\xBD(\""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(QuoteJson(c.text), c.json);
    // Starts with text of its own to show that AppendJsonString adds to the string and does not
    // replace it.
    std::string appended = "x";
    AppendJsonString(c.text, &appended);
    EXPECT_EQ(appended, "x" + c.json);
    Json back;
    std::string error;
    ASSERT_TRUE(ParseJson(c.json, &back, &error)) << error;
    // Text that is not UTF-8 was written with U+FFFD in place of the bad bytes, so it cannot read
    // back as the original.
    if (IsValidUtf8(c.text)) {
      EXPECT_EQ(back.get<std::string>(), c.text);
    }
  }
}

// Sets no time limit: work that grew with the square of the size would show as a very long run.
// The late "k17" repeats an early name, so the index must still hold the first names after 50000
// members.
TEST(JsonTest, LargeInputsStayLinear) {
  // Many members with distinct names, then the same with a late duplicate.
  std::string text = "{";
  for (int i = 0; i < 50000; ++i) {
    if (i != 0) text.push_back(',');
    text += "\"k" + std::to_string(i) + "\":" + std::to_string(i);
  }
  Json value;
  std::string error;
  ASSERT_TRUE(ParseJson(text + "}", &value, &error)) << error;
  EXPECT_EQ(value.size(), 50000u);
  EXPECT_FALSE(ParseJson(text + ",\"k17\":0}", &value, &error));
  EXPECT_EQ(error, R"(JSON: duplicate member name "k17")");

  // A long string of plain and escaped text.
  std::string long_text(1 << 20, 'a');
  long_text[12345] = '\n';
  ASSERT_TRUE(ParseJson(QuoteJson(long_text), &value, &error)) << error;
  EXPECT_EQ(value.get<std::string>(), long_text);
}

TEST(JsonTest, ValidatesUtf8) {
  struct Case {
    const char* text;
    bool valid;
  };
  // The long valid row sits on the edges of the encoded lengths: U+007F, U+0080, U+FFFF, U+10000
  // and U+10FFFF. The two overlong rows spell U+007F in two bytes and U+FFFF in four.
  const Case kCases[] = {
      {"", true},
      {"\x7F\xC2\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", true},
      {"\xC1\xBF", false},          // overlong
      {"\xF0\x8F\xBF\xBF", false},  // overlong
      {"\xF5\x80\x80\x80", false},  // above U+10FFFF
      {"\xE2\x82", false},          // cut short
      {"\xED\xBF\xBF", false},      // surrogate
      {"\x80", false},              // a continuation alone
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsValidUtf8(c.text), c.valid);
  }
}

}  // namespace
}  // namespace stand_in
