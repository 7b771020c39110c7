#include "testing/file_contents.h"

#include <string>

#include "gtest/gtest.h"
#include "testing/temp_folder.h"

namespace test {
namespace {

TEST(FileContentsTest, WritesAndReadsBackEveryByte) {
  TempFolder folder;
  const std::filesystem::path path = folder.path() / "bytes.bin";
  const std::string bytes("a\0\r\n\xFF", 5);
  ASSERT_TRUE(WriteWholeFile(path, bytes));
  EXPECT_EQ(ReadWholeFile(path), bytes);
  ASSERT_TRUE(WriteWholeFile(path, "shorter"));
  EXPECT_EQ(ReadWholeFile(path), "shorter");
  ASSERT_TRUE(WriteWholeFile(path, ""));
  EXPECT_EQ(ReadWholeFile(path), "");
}

TEST(FileContentsTest, MissingFilesAreNone) {
  TempFolder folder;
  EXPECT_EQ(ReadWholeFile(folder.path() / "missing"), std::nullopt);
  EXPECT_FALSE(WriteWholeFile(folder.path() / "no" / "such" / "folder", "x"));
}

}  // namespace
}  // namespace test
