/*
 * Checks that both helpers give a usable folder while they live and leave nothing behind, using an
 * inner scope to end them before the last expectations.
 */
#include "testing/temp_folder.h"

#include <filesystem>
#include <optional>

#include "gtest/gtest.h"
#include "testing/file_contents.h"

namespace test {
namespace {

namespace fs = std::filesystem;

TEST(TempFolderTest, IsFreshAndGoesWithItsContent) {
  fs::path kept;
  {
    TempFolder first("velmo-temp-folder-test-");
    // The same prefix twice, so only the running number tells the two paths apart.
    TempFolder second("velmo-temp-folder-test-");
    EXPECT_NE(first.path(), second.path());
    EXPECT_TRUE(fs::is_directory(first.path()));
    EXPECT_TRUE(fs::is_empty(first.path()));
    fs::create_directories(first.path() / "a" / "b");
    ASSERT_TRUE(WriteWholeFile(first.path() / "a" / "b" / "c.txt", "x"));
    kept = first.path();
  }
  EXPECT_FALSE(fs::exists(kept));
}

TEST(TempWorkingDirectoryTest, IsTheCurrentDirectoryWhileItLives) {
  const fs::path before = fs::current_path();
  fs::path inside;
  {
    TempWorkingDirectory directory;
    inside = directory.path();
    // Compares the folders themselves, as the two paths may be spelled differently, for example
    // through a symbolic link.
    EXPECT_TRUE(fs::equivalent(fs::current_path(), inside));
    ASSERT_TRUE(WriteWholeFile("left.txt", "x"));
  }
  EXPECT_EQ(fs::current_path(), before);
  EXPECT_FALSE(fs::exists(inside));
}

}  // namespace
}  // namespace test
