/*
 * Checks the quoting twice: against literal expected strings, and by letting the system's own
 * parser split built command lines again. The second check covers argument lists with empty
 * strings, runs of backslashes, quotes and unpaired surrogates. Both sides are compared as lists
 * of numeric code units.
 */
#include "base/windows_command_line.h"

#include <windows.h>
// Needs the declarations of windows.h.
#include <shellapi.h>

#include <string>
#include <vector>

#include "base/win32_handles.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace base {
namespace {

using ::testing::ElementsAreArray;

// The units of a wide string, for readable failure messages.
std::vector<unsigned> Units(const std::wstring& text) {
  return std::vector<unsigned>(text.begin(), text.end());
}

TEST(QuoteArgumentTest, QuotesEveryArgumentAndEscapesOnlyWhereNeeded) {
  EXPECT_EQ(QuoteArgument(L""), L"\"\"");
  EXPECT_EQ(QuoteArgument(L"a b"), L"\"a b\"");
  EXPECT_EQ(QuoteArgument(L"C:\\dir\\file"), L"\"C:\\dir\\file\"");
  EXPECT_EQ(QuoteArgument(L"say \"hi\""), L"\"say \\\"hi\\\"\"");
  // The argument is a\"b; its backslash is doubled and the quote gets one of its own, which makes
  // three before the quote.
  EXPECT_EQ(QuoteArgument(L"a\\\"b"), L"\"a\\\\\\\"b\"");
  // The argument ends in two backslashes, which become four so that the closing quote still ends
  // it.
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
    // The parser returns one allocated block that holds the pointers and the strings, so a single
    // LocalFree through the holder releases everything.
    const UniqueLocalMemory<wchar_t*> split(
        CommandLineToArgvW(command_line.c_str(), &count));
    ASSERT_TRUE(split);
    std::vector<std::vector<unsigned>> actual;
    for (int i = 0; i < count; ++i) actual.push_back(Units(split.get()[i]));
    // The program comes back as the first element, so an empty argument list still expects one
    // entry.
    std::vector<std::vector<unsigned>> expected = {Units(program)};
    for (const std::wstring& argument : arguments) {
      expected.push_back(Units(argument));
    }
    EXPECT_THAT(actual, ElementsAreArray(expected));
  }
}

TEST(IsQuotableProgramTest, RefusesEmptyNamesAndQuotes) {
  EXPECT_TRUE(IsQuotableProgram(L"C:\\dir with space\\velmo.exe"));
  // A trailing backslash is allowed here, since backslashes do not escape anything in the program
  // name.
  EXPECT_TRUE(IsQuotableProgram(L"dir\\"));
  EXPECT_FALSE(IsQuotableProgram(L""));
  EXPECT_FALSE(IsQuotableProgram(L"a\"b.exe"));
}

}  // namespace
}  // namespace base
