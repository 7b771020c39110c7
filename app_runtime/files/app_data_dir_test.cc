/*
 * Checks the splitting of names, the creation of directories below the real local application data
 * folder, and the error texts of refused or failed requests. The AppDataDirTest fixture builds a
 * root name from the process id in SetUp; a test that creates something lists the paths in made_,
 * and TearDown removes them in reverse. Expected paths are built from folder_ with slashes, since
 * AppDataDir joins levels that way.
 */
#include "app_runtime/files/app_data_dir.h"

#include <shlobj.h>
#include <windows.h>

#include <string>
#include <vector>

#include "app_runtime/text_conversion.h"
#include "base/win32_handles.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/temp_folder.h"

namespace firebase {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(SplitOnDelimiterTest, NeverYieldsEmptyPieces) {
  struct Case {
    const char* text;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"", {}},
      {"/", {}},
      {"///", {}},
      {"a", {"a"}},
      {"a//b/", {"a", "b"}},
      {"//a/b//c", {"a", "b", "c"}},
      {"firebase-heartbeat", {"firebase-heartbeat"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SplitOnDelimiter(c.text, '/'), c.pieces);
  }
}

// Tests against the real local application data folder. Each test works in
// a directory of its own below it and removes what it made.
class AppDataDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base::UniqueCoTaskMemory<wchar_t> folder;
    ASSERT_TRUE(SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0,
                                                 nullptr, folder.put())));
    folder_ = NativeToUtf8(std::wstring_view(folder.get()));
    // The process id keeps test runs that overlap from working in the same directory.
    root_name_ = "velmo-rtbase-test-" + std::to_string(::GetCurrentProcessId());
    root_ = folder_ + "/" + root_name_;
  }

  void TearDown() override {
    // Deepest first.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
      const std::wstring path = Utf8ToNative(*it);
      // RemoveDirectoryW fails on a plain file, so whatever it cannot remove is tried as a file.
      if (!::RemoveDirectoryW(path.c_str())) ::DeleteFileW(path.c_str());
    }
    ::RemoveDirectoryW(Utf8ToNative(root_).c_str());
  }

  static bool IsDirectory(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(Utf8ToNative(path).c_str());
    // INVALID_FILE_ATTRIBUTES, given for a path that does not exist, has every bit set, so it must
    // be ruled out before the directory bit is tested.
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  std::string folder_;
  std::string root_name_;
  std::string root_;
  std::vector<std::string> made_;  // Paths to remove, outermost first.
};

TEST_F(AppDataDirTest, CreatesEveryLevelAndReturnsTheMixedSeparatorPath) {
  const std::string name = root_name_ + "/a/b";
  // Listed before the call, so that levels made ahead of a failure are still removed.
  made_ = {root_, root_ + "/a", root_ + "/a/b"};
  std::string error = "untouched";
  const std::string path = AppDataDir(name.c_str(), &error);
  EXPECT_EQ(path, folder_ + "/" + root_name_ + "/a/b");
  EXPECT_EQ(error, "untouched");
  for (const std::string& level : made_)
    EXPECT_TRUE(IsDirectory(level)) << level;
  // The platform's folder uses backslashes, the appended levels slashes.
  EXPECT_NE(folder_.find('\\'), std::string::npos);
}

// The first call creates the directory and the second meets ERROR_ALREADY_EXISTS, which must not
// leave an error text.
TEST_F(AppDataDirTest, ExistingDirectoryIsReturnedWithoutError) {
  made_ = {root_};
  ASSERT_EQ(AppDataDir(root_name_.c_str()), root_);
  std::string error;
  EXPECT_EQ(AppDataDir(root_name_.c_str(), &error), root_);
  EXPECT_EQ(error, "");
}

TEST_F(AppDataDirTest, RepeatedSlashesAreSkipped) {
  const std::string name = "//" + root_name_ + "//x/";
  made_ = {root_, root_ + "/x"};
  EXPECT_EQ(AppDataDir(name.c_str()), root_ + "/x");
}

// No pieces come out of "///", so no directory is made and the folder is returned with its own
// separators.
TEST_F(AppDataDirTest, NameOfSlashesOnlyGivesTheFolderItself) {
  std::string error = "untouched";
  EXPECT_EQ(AppDataDir("///", &error), folder_);
  EXPECT_EQ(error, "untouched");
}

TEST_F(AppDataDirTest, RefusedNamesLeaveTheFolderAlone) {
  struct Case {
    const char* name;
    const char* error;
  };
  const std::string with_backslash = root_name_ + "\\x";
  const Case cases[] = {
      {nullptr, "AppDataDir failed: no app_name provided"},
      {"", "AppDataDir failed: no app_name provided"},
      {with_backslash.c_str(),
       "AppDataDir failed: app_name should not contain backward slashes"},
      {"a/b\\c",
       "AppDataDir failed: app_name should not contain backward slashes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // Old text in `error` shows that a failure replaces it and does not append; the null call
    // after it shows that the description is optional.
    std::string error = "previous text";
    EXPECT_EQ(AppDataDir(c.name, &error), "");
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(AppDataDir(c.name, nullptr), "");
  }
  EXPECT_FALSE(IsDirectory(root_));
}

TEST_F(AppDataDirTest, FileInTheWayFailsWithNonDirectoryText) {
  made_ = {root_, root_ + "/file"};
  ASSERT_EQ(AppDataDir(root_name_.c_str()), root_);
  base::UniqueFileHandle file(
      ::CreateFileW(Utf8ToNative(root_ + "/file").c_str(), GENERIC_WRITE, 0,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file);
  file.reset();
  // The walk stops at "file", so the error names that level and not "deeper".
  const std::string name = root_name_ + "/file/deeper";
  std::string error;
  EXPECT_EQ(AppDataDir(name.c_str(), &error), "");
  EXPECT_EQ(error, "Could not create directory " + root_ + "/file" +
                       ": non-directory already exists");
  EXPECT_FALSE(IsDirectory(root_ + "/file/deeper"));
}

TEST_F(AppDataDirTest, MalformedUtf8InANameIsReplacedNotRefused) {
  // The literal is split because "b" is a hexadecimal digit and would otherwise be read as part of
  // the \xFF escape.
  const std::string name = root_name_ +
                           "/bad\xFF"
                           "byte";
  // The bytes EF BF BD are U+FFFD, the replacement character, which takes the place of the single
  // invalid byte FF.
  const std::string expected = root_ +
                               "/bad\xEF\xBF\xBD"
                               "byte";
  made_ = {root_, expected};
  std::string error = "untouched";
  EXPECT_EQ(AppDataDir(name.c_str(), &error), expected);
  EXPECT_EQ(error, "untouched");
  EXPECT_TRUE(IsDirectory(expected));
}

TEST(MakeDirectoryTest, UncreatablePathFailsWithItsText) {
  // The parent does not exist, so the directory cannot be made.
  const test::TempFolder folder;
  const std::wstring path = (folder.path() / L"missing" / L"x").wstring();
  std::string error;
  // A missing parent is not ERROR_ALREADY_EXISTS, so this takes the plain failure text without a
  // reason after the path.
  EXPECT_FALSE(MakeDirectory(path, &error));
  EXPECT_EQ(error, "Could not create directory " + NativeToUtf8(path));
}

}  // namespace
}  // namespace firebase
