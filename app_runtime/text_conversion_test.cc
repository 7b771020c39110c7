/*
 * Checks the UTF-8 and UTF-16 conversions in both directions: exact results for valid text,
 * replacement for malformed text, and empty results for empty input. Most tests preset the error
 * text to a marker, which must survive because only a failed conversion may overwrite it.
 */
#include "app_runtime/text_conversion.h"

#include <string>

#include "gtest/gtest.h"

namespace firebase {
namespace {

TEST(TextConversionTest, RoundTripsValidText) {
  // The text with a NUL is given its length, 10, because a plain literal would end at the NUL.
  const std::string cases[] = {
      "a",
      "firebase-heartbeat",
      "\xC3\xA9t\xC3\xA9",             // été
      "\xE6\x97\xA5\xE6\x9C\xAC",      // 日本
      "\xF0\x9F\x98\x80 smile",        // U+1F600, a surrogate pair
      std::string("nul\0inside", 10),  // Embedded NUL kept.
      std::string(100000, 'z'),
  };
  for (const std::string& text : cases) {
    // Shortened so that a failure does not print 100000 characters.
    SCOPED_TRACE(text.substr(0, 40));
    std::string error = "untouched";
    const std::wstring native = Utf8ToNative(text, &error);
    ASSERT_FALSE(native.empty());
    EXPECT_EQ(NativeToUtf8(native.data(), native.size(), &error), text);
    EXPECT_EQ(error, "untouched");
  }
}

TEST(TextConversionTest, KnownUtf16Forms) {
  // U+1F600 less 0x10000 is 0xF600; its upper bits 0x3D give D83D and its lower bits 0x200 give
  // DE00.
  EXPECT_EQ(Utf8ToNative("\xF0\x9F\x98\x80"), std::wstring(L"\xD83D\xDE00"));
  EXPECT_EQ(Utf8ToNative("A\xC3\xA9"), std::wstring(L"A\x00E9"));
}

TEST(TextConversionTest, EmptyInputGivesEmptyOutputWithoutError) {
  std::string error = "untouched";
  EXPECT_TRUE(Utf8ToNative("", &error).empty());
  // The length decides, not the text behind the pointer.
  EXPECT_TRUE(NativeToUtf8(L"abc", 0, &error).empty());
  EXPECT_TRUE(NativeToUtf8(std::wstring(), &error).empty());
  EXPECT_EQ(error, "untouched");
}

TEST(TextConversionTest, MalformedInputIsReplacedNotRefused) {
  // How many U+FFFD stand for one bad sequence is the platform's choice;
  // the text around it survives.
  struct Case {
    const char* name;
    std::string utf8;
  };
  const Case cases[] = {
      {"lone continuation byte", "a\x80z"},
      {"invalid lead byte", "a\xFFz"},
      {"truncated sequence", "a\xE6\x97z"},
      {"overlong encoding", "a\xC0\xAFz"},
      {"encoded surrogate", "a\xED\xA0\x80z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error = "untouched";
    const std::wstring native = Utf8ToNative(c.utf8, &error);
    EXPECT_EQ(error, "untouched");
    // Room for both neighbours and at least one replacement; fatal, because the checks below need
    // a non-empty string.
    ASSERT_GE(native.size(), 3u);
    EXPECT_EQ(native.front(), L'a');
    EXPECT_EQ(native.back(), L'z');
    // The first unit after the "a" that is no replacement must be the final "z": with two
    // replacements, index 3 of size 4.
    EXPECT_EQ(native.find_first_not_of(L'\xFFFD', 1), native.size() - 1);
  }
}

TEST(TextConversionTest, LoneSurrogateIsReplacedNotRefused) {
  const wchar_t text[] = {L'a', 0xD800, L'b'};
  std::string error = "untouched";
  const std::string utf8 = NativeToUtf8(text, 3, &error);
  // The literal is split because "b" is a hex digit and would otherwise join the \xBD escape.
  EXPECT_EQ(utf8,
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(error, "untouched");
}

TEST(TextConversionTest, NullErrorIsAccepted) {
  EXPECT_EQ(Utf8ToNative("x", nullptr), L"x");
  EXPECT_EQ(NativeToUtf8(L"x", 1, nullptr), "x");
}

}  // namespace
}  // namespace firebase
