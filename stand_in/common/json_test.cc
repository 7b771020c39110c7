#include "stand_in/common/json.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "gtest/gtest.h"

namespace stand_in {
namespace {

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

TEST(JsonTest, ParsesAndWritesCanonically) {
  struct Case {
    std::string input;
    std::string canonical;
  };
  const Case kCases[] = {
      {" { \"a\" : [ 1 , -2.5e3 , true , false , null , \"x\" ] }\r\n\t",
       "{\"a\":[1,-2.5e3,true,false,null,\"x\"]}"},
      {"{\"b\":1,\"a\":2,\"c\":{}}", "{\"b\":1,\"a\":2,\"c\":{}}"},
      {"[ ]", "[]"},
      {"{ }", "{}"},
      {"\"x\"", "\"x\""},
      {"7", "7"},
      {"-0", "-0"},
      {"1E+2", "1E+2"},
      {"18446744073709551615", "18446744073709551615"},
      {"0.1000000000000000055511151231257827",
       "0.1000000000000000055511151231257827"},
      {R"("\"\\\/\b\f\n\r\t")", R"("\"\\/\b\f\n\r\t")"},
      {R"("\u0041\u00e9\u20AC\ud83d\ude00")",
       "\"A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {R"("\u0000\u0001\u001F\u007f")", "\"\\u0000\\u0001\\u001f\x7F\""},
      {"\"\xC3\xA9\xE2\x80\xA8\xF4\x8F\xBF\xBF\"",
       "\"\xC3\xA9\xE2\x80\xA8\xF4\x8F\xBF\xBF\""},
      {Nested(kMaxJsonDepth, '[', ']', "1"),
       Nested(kMaxJsonDepth, '[', ']', "1")},
      {Nested(kMaxJsonDepth, '{', '}', "1"),
       Nested(kMaxJsonDepth, '{', '}', "1")},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input.substr(0, 80));
    JsonValue value;
    std::string error;
    ASSERT_TRUE(ParseJson(c.input, &value, &error)) << error;
    EXPECT_EQ(ToJson(value), c.canonical);
    // The canonical form reads back to itself.
    JsonValue again;
    ASSERT_TRUE(ParseJson(c.canonical, &again, &error)) << error;
    EXPECT_EQ(ToJson(again), c.canonical);
  }
}

TEST(JsonTest, RejectsMalformedText) {
  struct Case {
    std::string input;
    std::string error;
  };
  const Case kCases[] = {
      {"", "JSON: unexpected end of text at byte 0"},
      {"   ", "JSON: unexpected end of text at byte 3"},
      {"[1,x]", "JSON: unexpected character at byte 3"},
      {"[1,]", "JSON: unexpected character at byte 3"},
      {"[1 2]", "JSON: expected ',' or ']' at byte 3"},
      {"[1", "JSON: unterminated array at byte 2"},
      {"{\"a\":1,}", "JSON: expected a member name at byte 7"},
      {"{\"a\" 1}", "JSON: expected ':' at byte 5"},
      {"{\"a\":1", "JSON: unterminated object at byte 6"},
      {"{a:1}", "JSON: expected a member name at byte 1"},
      {"'a'", "JSON: unexpected character at byte 0"},
      {"nul", "JSON: invalid literal at byte 0"},
      {"True", "JSON: unexpected character at byte 0"},
      {"[1] 2", "JSON: unexpected text after the value at byte 4"},
      {"01", "JSON: number with a leading zero at byte 0"},
      {"-", "JSON: invalid number at byte 1"},
      {"1.", "JSON: invalid number at byte 2"},
      {".5", "JSON: unexpected character at byte 0"},
      {"+1", "JSON: unexpected character at byte 0"},
      {"1e", "JSON: invalid number at byte 2"},
      {"1e+", "JSON: invalid number at byte 3"},
      {"NaN", "JSON: unexpected character at byte 0"},
      {"1e400", "JSON: number out of the range of a double at byte 0"},
      {"[-1e-400]", "JSON: number out of the range of a double at byte 1"},
      {"\"abc", "JSON: unterminated string at byte 0"},
      {"\"a\\", "JSON: unterminated string at byte 0"},
      {"\"a\x01\"", "JSON: control character in string at byte 2"},
      {"\"a\nb\"", "JSON: control character in string at byte 2"},
      {"\"\\x\"", "JSON: invalid escape at byte 1"},
      {"\"\\u12x4\"", "JSON: invalid \\u escape at byte 3"},
      {"\"\\u12", "JSON: truncated \\u escape at byte 3"},
      {"\"\\ud800\"", "JSON: unpaired high surrogate at byte 1"},
      {"\"\\ud800\\u0041\"", "JSON: unpaired high surrogate at byte 1"},
      {"\"\\ud800\\ud800\"", "JSON: unpaired high surrogate at byte 1"},
      {"\"x\\udc00\"", "JSON: unpaired low surrogate at byte 2"},
      {"\"\xC3\"", "JSON: invalid UTF-8 at byte 1"},
      {"\"\xC3", "JSON: invalid UTF-8 at byte 1"},
      {"\"\xC0\xAF\"", "JSON: invalid UTF-8 at byte 1"},
      {"\"\xE0\x80\xAF\"", "JSON: invalid UTF-8 at byte 1"},
      {"\"\xED\xA0\x80\"", "JSON: invalid UTF-8 at byte 1"},
      {"\"\xF4\x90\x80\x80\"", "JSON: invalid UTF-8 at byte 1"},
      {"\"ab\xFF\"", "JSON: invalid UTF-8 at byte 3"},
      {"\"\x80\"", "JSON: invalid UTF-8 at byte 1"},
      {std::string("[1,\0 2]", 7), "JSON: unexpected character at byte 3"},
      {"{\"a\":1,\"a\":2}",
       "JSON: duplicate member name \"a\" in the object starting at byte 0"},
      {"[{\"a\":1,\"b\":2,\"c\":3,\"d\":4,\"e\":5,\"f\":6,\"g\":7,\"h\":8,"
       "\"i\":9,\"c\":10}]",
       "JSON: duplicate member name \"c\" in the object starting at byte 1"},
      {Nested(kMaxJsonDepth + 1, '[', ']', "1"),
       "JSON: nesting too deep at byte 256"},
      {Nested(kMaxJsonDepth + 1, '{', '}', "1"),
       "JSON: nesting too deep at byte 1280"},
      {std::string(100000, '['), "JSON: nesting too deep at byte 256"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input.substr(0, 80));
    JsonValue value;
    std::string error;
    EXPECT_FALSE(ParseJson(c.input, &value, &error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(JsonTest, KeepsNumbersExact) {
  struct Case {
    std::string text;
    bool is_int64;
    int64_t int64;
    double number;
  };
  const Case kCases[] = {
      {"0", true, 0, 0.0},
      {"9223372036854775807", true, INT64_MAX, 9223372036854775807.0},
      {"-9223372036854775808", true, INT64_MIN, -9223372036854775808.0},
      {"9223372036854775808", false, 0, 9223372036854775808.0},
      {"9007199254740993", true, 9007199254740993, 9007199254740992.0},
      {"1.0", false, 0, 1.0},
      {"1e2", false, 0, 100.0},
      {"0.1", false, 0, 0.1},
      {"2.2250738585072014e-308", false, 0, 2.2250738585072014e-308},
      {"5e-324", false, 0, 5e-324},
      {"1.7976931348623157e308", false, 0, 1.7976931348623157e308},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    JsonValue value;
    std::string error;
    ASSERT_TRUE(ParseJson(c.text, &value, &error)) << error;
    ASSERT_TRUE(value.is_number());
    EXPECT_EQ(value.is_int64(), c.is_int64);
    EXPECT_EQ(value.int64_value(), c.int64);
    EXPECT_EQ(value.double_value(), c.number);
    EXPECT_EQ(value.number_text(), c.text);
  }
  JsonValue negative_zero;
  std::string error;
  ASSERT_TRUE(ParseJson("-0", &negative_zero, &error));
  EXPECT_TRUE(negative_zero.is_int64());
  EXPECT_TRUE(std::signbit(negative_zero.double_value()));
}

TEST(JsonTest, BuiltNumbersWriteExactly) {
  EXPECT_EQ(ToJson(JsonValue(INT64_MIN)), "-9223372036854775808");
  EXPECT_EQ(ToJson(JsonValue(UINT64_MAX)), "18446744073709551615");
  EXPECT_FALSE(JsonValue(UINT64_MAX).is_int64());
  EXPECT_EQ(ToJson(JsonValue(uint64_t{5})), "5");
  EXPECT_TRUE(JsonValue(uint64_t{5}).is_int64());
  EXPECT_EQ(ToJson(JsonValue(-7)), "-7");
  EXPECT_EQ(ToJson(JsonValue(std::numeric_limits<double>::quiet_NaN())),
            "null");
  EXPECT_EQ(ToJson(JsonValue(-std::numeric_limits<double>::infinity())),
            "null");

  // Doubles print in the shortest text that reads back to the same bits.
  const double kDoubles[] = {0.1,
                             1.5,
                             -0.0,
                             1e300,
                             1e21,
                             5e-324,
                             1.0 / 3,
                             123456789012.0,
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::min()};
  for (double d : kDoubles) {
    SCOPED_TRACE(d);
    const std::string text = ToJson(JsonValue(d));
    JsonValue back;
    std::string error;
    ASSERT_TRUE(ParseJson(text, &back, &error)) << text << ": " << error;
    const double parsed = back.double_value();
    EXPECT_EQ(std::memcmp(&d, &parsed, sizeof d), 0) << text;
  }
  EXPECT_EQ(ToJson(JsonValue(0.1f)), "0.1");
  EXPECT_EQ(ToJson(JsonValue(3.4028235e38f)), "3.4028235e+38");
  EXPECT_EQ(JsonValue(0.1f).double_value(), static_cast<double>(0.1f));
  EXPECT_EQ(ToJson(JsonValue(0.1)), "0.1");
  EXPECT_EQ(ToJson(JsonValue(1e300)), "1e+300");
  EXPECT_EQ(ToJson(JsonValue(-0.0)), "-0");
}

TEST(JsonTest, WritesStringsWithMinimalEscapes) {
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
      // Bytes that are not UTF-8 become U+FFFD, one per byte.
      {"a\xFF"
       "b\xC3",
       "\"a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(ToJson(JsonValue(c.text)), c.json);
    JsonValue back;
    std::string error;
    EXPECT_TRUE(ParseJson(c.json, &back, &error)) << error;
    if (IsValidUtf8(c.text)) EXPECT_EQ(back.string_value(), c.text);
  }
}

TEST(JsonTest, AccessorsAreNeutralOnOtherTypes) {
  const JsonValue number(5);
  EXPECT_EQ(number.string_value(), "");
  EXPECT_TRUE(number.array().empty());
  EXPECT_TRUE(number.object().empty());
  EXPECT_EQ(number.Find("a"), nullptr);
  EXPECT_FALSE(number.bool_value());
  const JsonValue text("5");
  EXPECT_FALSE(text.is_int64());
  EXPECT_EQ(text.int64_value(), 0);
  EXPECT_EQ(text.number_text(), "");
  EXPECT_EQ(text.double_value(), 0.0);
}

TEST(JsonTest, BuildsObjectsAndArrays) {
  JsonValue object{JsonValue::Object{}};
  object.Set("op", "send");
  object.Set("id", 7);
  object.Set("op", "reply");
  JsonValue list{JsonValue::Array{}};
  list.Append(nullptr);
  list.Append(true);
  list.Append(std::string("x"));
  object.Set("list", std::move(list));
  EXPECT_EQ(ToJson(object),
            "{\"op\":\"reply\",\"id\":7,\"list\":[null,true,\"x\"]}");
  ASSERT_NE(object.Find("id"), nullptr);
  EXPECT_EQ(object.Find("id")->int64_value(), 7);
  EXPECT_EQ(object.Find("ID"), nullptr);
}

TEST(JsonTest, LargeInputsStayLinear) {
  // Many members with distinct names, then the same with a late duplicate.
  std::string text = "{";
  for (int i = 0; i < 50000; ++i) {
    if (i != 0) text.push_back(',');
    text += "\"k" + std::to_string(i) + "\":" + std::to_string(i);
  }
  JsonValue value;
  std::string error;
  ASSERT_TRUE(ParseJson(text + "}", &value, &error)) << error;
  EXPECT_EQ(value.object().size(), 50000u);
  EXPECT_FALSE(ParseJson(text + ",\"k17\":0}", &value, &error));
  EXPECT_EQ(error,
            "JSON: duplicate member name \"k17\" in the object starting at "
            "byte 0");

  // A long string of plain and escaped text.
  std::string long_text(1 << 20, 'a');
  long_text[12345] = '\n';
  const std::string json = ToJson(JsonValue(long_text));
  ASSERT_TRUE(ParseJson(json, &value, &error)) << error;
  EXPECT_EQ(value.string_value(), long_text);
}

TEST(JsonTest, ValidatesUtf8) {
  EXPECT_TRUE(IsValidUtf8(""));
  EXPECT_TRUE(IsValidUtf8("\x7F\xC2\x80\xEF\xBF\xBF\xF0\x90\x80\x80"));
  EXPECT_FALSE(IsValidUtf8("\xC1\xBF"));
  EXPECT_FALSE(IsValidUtf8("\xF0\x8F\xBF\xBF"));
  EXPECT_FALSE(IsValidUtf8("\xF5\x80\x80\x80"));
  EXPECT_FALSE(IsValidUtf8("\xE2\x82"));
  EXPECT_FALSE(IsValidUtf8("\xED\xBF\xBF"));
}

}  // namespace
}  // namespace stand_in
