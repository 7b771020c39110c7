/*
 * Checks the message tidying on one code the system knows and the empty result on one it does not.
 */
#include "base/win32_error.h"

#include "gtest/gtest.h"

namespace base {
namespace {

TEST(Win32ErrorTest, KnownCodeGivesItsMessageOnOneLine) {
  const std::wstring text = Win32ErrorText(ERROR_FILE_NOT_FOUND);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.find_first_of(L"\r\n"), std::wstring::npos);
  EXPECT_NE(text.back(), L'.');
  EXPECT_NE(text.back(), L' ');
}

TEST(Win32ErrorTest, UnknownCodeGivesNothing) {
  EXPECT_EQ(Win32ErrorText(0x2FFFFFFF), L"");
}

}  // namespace
}  // namespace base
