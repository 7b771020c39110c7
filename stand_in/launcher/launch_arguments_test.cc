/*
 * Checks UnescapeArgument with two tables: texts it must accept, with their exact result, and
 * texts it must refuse with an error that names the offset of the bad escape.
 */
#include "stand_in/launcher/launch_arguments.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace stand_in {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The units of a wide string, for readable failure messages.
std::vector<unsigned> Units(const std::wstring& text) {
  return std::vector<unsigned>(text.begin(), text.end());
}

TEST(UnescapeArgumentTest, UndoesUnitAndBackslashEscapesOnly) {
  struct Case {
    const wchar_t* escaped;
    std::wstring expected;
  };
  const Case cases[] = {
      {L"", L""},
      {L"plain text", L"plain text"},
      {L"\\u00fc", L"\u00fc"},
      {L"\\u00FC\\u20ac", L"\u00fc\u20ac"},
      {L"\\ud800", std::wstring(1, wchar_t{0xD800})},
      {L"\\udc00\\ud800", std::wstring{wchar_t{0xDC00}, wchar_t{0xD800}}},
      {L"\\u00411", L"A1"},
      {L"\\\\", L"\\"},
      {L"\\\\u0041", L"\\u0041"},
      {L"\\\\\\u0041", L"\\A"},
      // Any other backslash stands for itself.
      {L"C:\\dir\\", L"C:\\dir\\"},
      {L"\\n\\t\\U0041\\x", L"\\n\\t\\U0041\\x"},
      {L"\\", L"\\"},
  };
  for (const Case& c : cases) {
    // The pointer difference from the start of the table is the index of the row.
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    std::string error;
    const std::optional<std::wstring> text =
        UnescapeArgument(c.escaped, &error);
    ASSERT_TRUE(text.has_value()) << error;
    EXPECT_EQ(Units(*text), Units(c.expected));
    EXPECT_EQ(error, "");
  }
}

TEST(UnescapeArgumentTest, RefusesAUnitEscapeWithoutFourHexDigits) {
  struct Case {
    const wchar_t* escaped;
    const char* offset;
  };
  const Case cases[] = {
      {L"\\u12", "offset 0"},
      {L"\\u", "offset 0"},
      {L"ab\\u12g4", "offset 2"},
      {L"\\\\\\u123", "offset 2"},
      {L"x\\u 1234", "offset 1"},
      {L"\\u-123", "offset 0"},
      // The unit 0 would end the command line early.
      {L"a\\u0000", "offset 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    std::string error;
    EXPECT_FALSE(UnescapeArgument(c.escaped, &error).has_value());
    EXPECT_THAT(error, HasSubstr(c.offset));
    EXPECT_THAT(error, Not(HasSubstr("\n")));
  }
}

}  // namespace
}  // namespace stand_in
