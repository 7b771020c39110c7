// Conversion of the command-line arguments to UTF-8 for the Dart entrypoint.

#include "host/command_line.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

TEST(Utf8FromUtf16Test, ConvertsValidTextAndEmptiesInvalidText) {
  struct Case {
    const char* label;
    const wchar_t* utf16;
    std::string utf8;
  };
  // A lone surrogate between valid letters must empty the whole text, not give "az". The reversed
  // pair holds the two units of U+1F600 (D83D DE00) in the wrong order. The letter after a \x
  // escape must not be a hex digit, or the escape would absorb it; hence z.
  const Case cases[] = {
      {"absent", nullptr, ""},
      {"empty", L"", ""},
      {"ascii", L"--peer=127.0.0.1:4000", "--peer=127.0.0.1:4000"},
      {"two-byte", L"caf\u00e9", "caf\xc3\xa9"},
      {"three-byte", L"\u20ac\u65e5", "\xe2\x82\xac\xe6\x97\xa5"},
      {"surrogate pair", L"\U0001F600", "\xf0\x9f\x98\x80"},
      {"lone high surrogate", L"a\xD800z", ""},
      {"lone low surrogate", L"a\xDC00z", ""},
      {"reversed pair", L"\xDE00\xD83D", ""},
      {"high surrogate at the end", L"abc\xD83D", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Utf8FromUtf16(c.utf16), c.utf8);
  }
}

TEST(Utf8FromUtf16Test, ConvertsLongTextWhole) {
  // U+00E9 is one UTF-16 unit but two UTF-8 bytes, so 40000 units give 80000 bytes. The last four
  // bytes, from 79996, are the final two characters, which shows that the end is not cut off.
  std::wstring long_text(40000, L'\u00e9');
  const std::string utf8 = Utf8FromUtf16(long_text.c_str());
  ASSERT_EQ(utf8.size(), 80000u);
  EXPECT_EQ(utf8.substr(0, 4), "\xc3\xa9\xc3\xa9");
  EXPECT_EQ(utf8.substr(79996), "\xc3\xa9\xc3\xa9");
}

TEST(ArgumentsFromCommandLineTest, DropsProgramNameAndKeepsPositions) {
  struct Case {
    const char* label;
    const wchar_t* command_line;
    std::vector<std::string> arguments;
  };
  // The empty and the invalid argument both stay in the list as empty strings, so "last" is still
  // third after the refused one.
  const Case cases[] = {
      {"program only", L"velmo.exe", {}},
      {"quoted program with spaces", L"\"C:\\Program Files\\velmo.exe\"", {}},
      {"plain",
       L"velmo.exe --peer=127.0.0.1:4000 b",
       {"--peer=127.0.0.1:4000", "b"}},
      {"empty argument kept", L"velmo.exe a \"\" b", {"a", "", "b"}},
      {"quoted with space", L"velmo.exe \"two words\"", {"two words"}},
      {"non-ASCII",
       L"velmo.exe h\u00e9llo \u65e5\u672c \U0001F600",
       {"h\xc3\xa9llo", "\xe6\x97\xa5\xe6\x9c\xac", "\xf0\x9f\x98\x80"}},
      {"unpaired surrogate becomes empty in place",
       L"velmo.exe first x\xD800y last",
       {"first", "", "last"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_THAT(ArgumentsFromCommandLine(c.command_line),
                ElementsAreArray(c.arguments));
  }
}

TEST(ArgumentsFromCommandLineTest, EmptyLineGivesNoArguments) {
  // The system splits an empty line into the program path alone.
  EXPECT_THAT(ArgumentsFromCommandLine(L""), IsEmpty());
}

}  // namespace
