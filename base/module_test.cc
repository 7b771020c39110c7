#include "base/module.h"

#include <filesystem>

#include "gtest/gtest.h"

namespace base {
namespace {

TEST(ModuleTest, ExecutableDirectoryHoldsThisTest) {
  const std::wstring directory = ExecutableDirectory();
  ASSERT_FALSE(directory.empty());
  EXPECT_NE(directory.back(), L'\\');
  EXPECT_TRUE(
      std::filesystem::is_regular_file(directory + L"\\module_test.exe"));
}

TEST(ModuleTest, CurrentModuleOfAnExecutableIsTheExecutable) {
  // This library is linked into the test executable.
  EXPECT_EQ(CurrentModule(), GetModuleHandleW(nullptr));
}

}  // namespace
}  // namespace base
