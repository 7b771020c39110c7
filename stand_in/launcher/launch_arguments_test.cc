#include "stand_in/launcher/launch_arguments.h"

#include <windows.h>
// Needs the declarations of windows.h.
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "base/win32_handles.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace stand_in {
namespace {

using ::testing::ElementsAreArray;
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

TEST(QuoteArgumentTest, QuotesEveryArgumentAndEscapesOnlyWhereNeeded) {
  EXPECT_EQ(QuoteArgument(L""), L"\"\"");
  EXPECT_EQ(QuoteArgument(L"a b"), L"\"a b\"");
  EXPECT_EQ(QuoteArgument(L"C:\\dir\\file"), L"\"C:\\dir\\file\"");
  EXPECT_EQ(QuoteArgument(L"say \"hi\""), L"\"say \\\"hi\\\"\"");
  EXPECT_EQ(QuoteArgument(L"a\\\"b"), L"\"a\\\\\\\"b\"");
  EXPECT_EQ(QuoteArgument(L"dir\\\\"), L"\"dir\\\\\\\\\"");
}

// Whatever the arguments, CommandLineToArgvW splits the built command line
// back into the program and exactly these arguments.
TEST(BuildCommandLineTest, SplitsBackIntoTheSameList) {
  const std::wstring program = L"C:\\some dir\\prog\u00e4m.exe";
  const std::vector<std::vector<std::wstring>> lists = {
      {},
      {L""},
      {L"", L"", L""},
      {L"a", L"", L"b"},
      {L"two words", L"\ttab", L"new\nline", L" "},
      {L"\"", L"\"\"", L"\"\"\"", L"say \"hi\""},
      {L"\\", L"\\\\", L"a\\", L"a\\\\", L"a\\\\\\"},
      {L"\\\"", L"a\\\"b", L"a\\\\\"b", L"\\\\server\\share\\"},
      {L"C:\\Program Files\\x\\", L"--peer=127.0.0.1:4000"},
      {L"\u00fc\u20ac\U0001F600", std::wstring(1, wchar_t{0xD800}),
       std::wstring{L'x', wchar_t{0xDC00}}},
  };
  for (const std::vector<std::wstring>& arguments : lists) {
    SCOPED_TRACE(testing::Message() << arguments.size() << " arguments");
    const std::wstring command_line = BuildCommandLine(program, arguments);
    int count = 0;
    const base::UniqueLocalMemory<wchar_t*> split(
        CommandLineToArgvW(command_line.c_str(), &count));
    ASSERT_TRUE(split);
    std::vector<std::vector<unsigned>> actual;
    for (int i = 0; i < count; ++i) actual.push_back(Units(split.get()[i]));
    std::vector<std::vector<unsigned>> expected = {Units(program)};
    for (const std::wstring& argument : arguments) {
      expected.push_back(Units(argument));
    }
    EXPECT_THAT(actual, ElementsAreArray(expected));
  }
}

TEST(IsQuotableProgramTest, RefusesEmptyNamesAndQuotes) {
  EXPECT_TRUE(IsQuotableProgram(L"C:\\dir with space\\velmo.exe"));
  EXPECT_TRUE(IsQuotableProgram(L"dir\\"));
  EXPECT_FALSE(IsQuotableProgram(L""));
  EXPECT_FALSE(IsQuotableProgram(L"a\"b.exe"));
}

}  // namespace
}  // namespace stand_in
