/*
 * Checks the conversions in both directions against the platform's real converter, for valid text
 * and for malformed text under each choice. Malformed input is tested for the shape of the result,
 * because the number of replacement characters per bad sequence is up to the platform.
 */
#include "base/utf16.h"

#include <windows.h>

#include <string>

#include "gtest/gtest.h"

namespace base {
namespace {

constexpr InvalidText kBothWays[] = {InvalidText::kReplace,
                                     InvalidText::kRefuse};

TEST(Utf16Test, ValidTextConvertsBothWaysUnderEitherChoice) {
  struct Case {
    std::string utf8;
    std::wstring utf16;
  };
  // The last case passes its length of 10 explicitly (3 + 1 + 6), since a plain literal would end
  // at the embedded zero.
  const Case cases[] = {
      {"", L""},
      {"A\xC3\xA9", L"A\x00E9"},
      {"\xE6\x97\xA5\xE6\x9C\xAC", L"\x65E5\x672C"},
      {"\xF0\x9F\x98\x80", L"\xD83D\xDE00"},  // A surrogate pair.
      {std::string("nul\0inside", 10), std::wstring(L"nul\0inside", 10)},
  };
  for (InvalidText invalid : kBothWays) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.utf8);
      EXPECT_EQ(Utf8ToUtf16(c.utf8, invalid), c.utf16);
      EXPECT_EQ(Utf16ToUtf8(c.utf16, invalid), c.utf8);
    }
  }
  EXPECT_EQ(Utf8ToWide("A\xC3\xA9"), L"A\x00E9");
  EXPECT_EQ(WideToUtf8(L"A\x00E9"), "A\xC3\xA9");
}

TEST(Utf16Test, BadSequencesAreReplacedOrRefusedAsChosen) {
  // In order: a stray continuation byte, a byte that never occurs in UTF-8, a truncated three-byte
  // sequence, an overlong slash and an encoded surrogate.
  const std::string bad_utf8[] = {"a\x80z", "a\xFFz", "a\xE6\x97z",
                                  "a\xC0\xAFz", "a\xED\xA0\x80z"};
  for (const std::string& text : bad_utf8) {
    SCOPED_TRACE(text);
    const std::optional<std::wstring> replaced =
        Utf8ToUtf16(text, InvalidText::kReplace);
    ASSERT_TRUE(replaced.has_value());
    ASSERT_GE(replaced->size(), 3u);
    EXPECT_EQ(replaced->front(), L'a');
    EXPECT_EQ(replaced->back(), L'z');
    // The search starts after the 'a', so the first unit that is not U+FFFD must be the final 'z',
    // however many replacements stand between.
    EXPECT_EQ(replaced->find_first_not_of(L'\xFFFD', 1), replaced->size() - 1);
    EXPECT_EQ(Utf8ToWide(text), *replaced);

    ConversionFailure failure;
    EXPECT_EQ(Utf8ToUtf16(text, InvalidText::kRefuse, &failure), std::nullopt);
    // The refusing flag already makes the sizing call fail, so no buffer is ever filled.
    EXPECT_TRUE(failure.sizing);
    EXPECT_EQ(failure.code, ERROR_NO_UNICODE_TRANSLATION);
  }

  const std::wstring lone_surrogate = {L'a', wchar_t{0xD800}, L'b'};
  // The literal is split because 'b' is a hex digit and would otherwise be read as part of the
  // escape.
  EXPECT_EQ(Utf16ToUtf8(lone_surrogate, InvalidText::kReplace),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(WideToUtf8(lone_surrogate),
            "a\xEF\xBF\xBD"
            "b");
  ConversionFailure failure;
  EXPECT_EQ(Utf16ToUtf8(lone_surrogate, InvalidText::kRefuse, &failure),
            std::nullopt);
  EXPECT_TRUE(failure.sizing);
  EXPECT_EQ(failure.code, ERROR_NO_UNICODE_TRANSLATION);
}

TEST(Utf16Test, AFailureWithoutARecordIsStillAFailure) {
  EXPECT_EQ(Utf8ToUtf16("\xFF", InvalidText::kRefuse), std::nullopt);
  EXPECT_EQ(Utf16ToUtf8(std::wstring(1, wchar_t{0xDC00}), InvalidText::kRefuse),
            std::nullopt);
  EXPECT_EQ(Utf8ToWide(""), L"");
  EXPECT_EQ(WideToUtf8(L""), "");
}

}  // namespace
}  // namespace base
