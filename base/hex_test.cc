/*
 * Checks the hex conversions as a round trip over all byte values, as a table of good and bad
 * texts with their exact error lines, and at the borders of the digit ranges.
 */
#include "base/hex.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace base {
namespace {

TEST(HexTest, RoundTripsEveryByte) {
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  const std::string text = ToHex(all);
  ASSERT_EQ(text.size(), 512u);
  EXPECT_EQ(text.substr(0, 8), "00010203");
  // Two digits per byte put byte 252 at offset 504, so this is the text of the last four bytes.
  EXPECT_EQ(text.substr(504), "fcfdfeff");
  std::vector<uint8_t> back;
  std::string error;
  ASSERT_TRUE(ParseHex(text, &back, &error)) << error;
  EXPECT_EQ(back, all);
}

TEST(HexTest, ParsesEitherCaseAndRejectsTheRest) {
  struct Case {
    std::string text;
    bool ok;
    std::vector<uint8_t> bytes;
    std::string error;
  };
  const Case kCases[] = {
      {"", true, {}, ""},
      {"0aFf", true, {0x0A, 0xFF}, ""},
      {"abc", false, {}, "hex text has an odd number of digits (3)"},
      {"0g",
       false,
       {},
       "hex text has a character that is not a hex digit at offset 1"},
      {"00 1",
       false,
       {},
       "hex text has a character that is not a hex digit at offset 2"},
      {"0x00",
       false,
       {},
       "hex text has a character that is not a hex digit at offset 1"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    // Starts filled, so that a successful parse has to replace old content, even for the empty
    // text.
    std::vector<uint8_t> bytes = {1, 2, 3};
    std::string error;
    EXPECT_EQ(ParseHex(c.text, &bytes, &error), c.ok);
    EXPECT_EQ(error, c.error);
    // After a failure the bytes are not compared: an odd length leaves 1, 2, 3 in place, while a
    // bad digit empties them.
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes);
    }
  }
}

TEST(HexTest, DigitValuesOfAnyCodeUnit) {
  // The punctuation marks and 'g' sit directly beside the digit ranges and would catch a bound
  // that is off by one.
  const struct {
    char32_t c;
    int value;
  } kCases[] = {{U'0', 0},
                {U'9', 9},
                {U'a', 10},
                {U'F', 15},
                {U'f', 15},
                {U'g', -1},
                {U'/', -1},
                {U':', -1},
                {U'@', -1},
                {U'`', -1},
                // A wide unit whose low byte is a digit is no digit.
                {char32_t{0x0130}, -1},
                {char32_t{0xFF10}, -1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(static_cast<unsigned>(c.c));
    EXPECT_EQ(HexDigitValue(c.c), c.value);
  }
}

}  // namespace
}  // namespace base
