/*
 * Checks the file helpers on real files, with a fresh TempFolder for each test: round trips,
 * failures, and the listing of a folder.
 */
#include "testing/file_contents.h"

#include <string>

#include "gtest/gtest.h"
#include "testing/temp_folder.h"

namespace test {
namespace {

TEST(FileContentsTest, WritesAndReadsBackEveryByte) {
  TempFolder folder;
  const std::filesystem::path path = folder.path() / "bytes.bin";
  // The explicit length keeps the bytes after the NUL; "\r\n" would change if either direction
  // used text mode.
  const std::string bytes("a\0\r\n\xFF", 5);
  ASSERT_TRUE(WriteWholeFile(path, bytes));
  EXPECT_EQ(ReadWholeFile(path), bytes);
  ASSERT_TRUE(WriteWholeFile(path, "shorter"));
  EXPECT_EQ(ReadWholeFile(path), "shorter");
  // Writes 0 bytes over 7, so old content left behind would show. An empty file must read as an
  // empty string, not as none.
  ASSERT_TRUE(WriteWholeFile(path, ""));
  EXPECT_EQ(ReadWholeFile(path), "");
}

TEST(FileContentsTest, MissingFilesAreNone) {
  TempFolder folder;
  EXPECT_EQ(ReadWholeFile(folder.path() / "missing"), std::nullopt);
  EXPECT_FALSE(WriteWholeFile(folder.path() / "no" / "such" / "folder", "x"));
}

TEST(FileContentsTest, ListsTheFilesOfAFolderInOrder) {
  TempFolder folder;
  ASSERT_TRUE(WriteWholeFile(folder.path() / "b", "2"));
  ASSERT_TRUE(WriteWholeFile(folder.path() / "a", "1"));
  std::filesystem::create_directory(folder.path() / "c");
  // A file one level down, which the listing must leave out along with its folder "c".
  ASSERT_TRUE(WriteWholeFile(folder.path() / "c" / "inner", "3"));
  EXPECT_EQ(FilesIn(folder.path()),
            (std::vector<std::filesystem::path>{folder.path() / "a",
                                                folder.path() / "b"}));
  EXPECT_TRUE(FilesIn(folder.path() / "missing").empty());
}

}  // namespace
}  // namespace test
