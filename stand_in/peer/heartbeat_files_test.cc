/*
 * Checks the file names as plain strings and the folder search and file reads against real files.
 * `HeartbeatFolderTest` gives each test its own temporary folder, in which the test builds the
 * part of a Wine prefix it needs. The searches and reads then run on that tree, so neither the
 * user's own prefix nor another test's files play a part.
 */
#include "stand_in/peer/heartbeat_files.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/temp_folder.h"

namespace stand_in {
namespace {

namespace fs = std::filesystem;

TEST(HeartbeatFileNameTest, RemovesTheSanitisedCharacters) {
  struct Case {
    const char* app;
    const char* file;
  };
  // The third case has each removed character once between letters, so a missing or extra removal
  // shows in the result. The fourth shows that brackets, spaces and non-ASCII bytes stay.
  const Case cases[] = {
      {"__FIRAPP_DEFAULT", "heartbeats-__FIRAPP_DEFAULT"},
      {"velmo-secondary", "heartbeats-velmo-secondary"},
      {"a/b\\c?d%e*f:g|h\"i<j>k.l,m;n=o", "heartbeats-abcdefghijklmno"},
      {"[x] (y) \xc3\xa9", "heartbeats-[x] (y) \xc3\xa9"},
      {"", "heartbeats-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.app);
    EXPECT_EQ(HeartbeatFileName(c.app), c.file);
  }
}

class HeartbeatFolderTest : public testing::Test {
 protected:
  // A space and brackets in the prefix mean only themselves.
  const test::TempFolder folder_{"velmo peer [x]-"};
  // Must be declared after `folder_`, because members are initialised in the order of their
  // declaration.
  const fs::path root_ = folder_.path();
};

TEST_F(HeartbeatFolderTest, FindsEachUsersFolderThatExists) {
  const fs::path users = root_ / "drive_c" / "users";
  fs::create_directories(users / "alice" / "AppData" / "Local" /
                         "firebase-heartbeat");
  // A user folder without `AppData` must be passed over without ending the search.
  fs::create_directories(users / "Public" / "Documents");
  // A file of that name is no folder.
  fs::create_directories(users / "bob" / "AppData" / "Local");
  // The temporary stream creates an empty file and closes it at the end of the statement.
  std::ofstream(users / "bob" / "AppData" / "Local" / "firebase-heartbeat");

  fs::create_directories(users / "carol" / "AppData" / "Local" /
                         "firebase-heartbeat");

  // Leaves out bob and Public and expects the sorted order, whatever order the file system lists.
  EXPECT_EQ(HeartbeatDirectories(root_.u8string()),
            (std::vector<std::string>{
                (users / "alice" / "AppData" / "Local" / "firebase-heartbeat")
                    .u8string(),
                (users / "carol" / "AppData" / "Local" / "firebase-heartbeat")
                    .u8string()}));
  // A prefix that does not exist gives an empty list and no exception.
  EXPECT_TRUE(HeartbeatDirectories((root_ / "missing").u8string()).empty());
}

TEST_F(HeartbeatFolderTest, ReadsWholeFilesUpToTheLimit) {
  const fs::path path = root_ / "file";
  std::ofstream(path, std::ios::binary) << std::string(100, 'x');
  std::vector<uint8_t> bytes;
  std::string error;
  // The limit is inclusive: 100 bytes pass with a limit of 100 and fail with 99.
  ASSERT_TRUE(ReadWholeFile(path.string(), 100, &bytes, &error)) << error;
  EXPECT_EQ(bytes, std::vector<uint8_t>(100, 'x'));
  EXPECT_FALSE(ReadWholeFile(path.string(), 99, &bytes, &error));
  EXPECT_NE(error.find("more than 99 bytes"), std::string::npos) << error;
  EXPECT_FALSE(ReadWholeFile((root_ / "none").string(), 100, &bytes, &error));
  // A folder exists but is no regular file, so it is refused before any read.
  EXPECT_FALSE(ReadWholeFile(root_.string(), 100, &bytes, &error));

  std::ofstream(root_ / "empty", std::ios::binary);
  ASSERT_TRUE(ReadWholeFile((root_ / "empty").string(), 100, &bytes, &error))
      << error;
  // `bytes` still held data from the earlier reads, so this also shows that a successful read
  // replaces the old content.
  EXPECT_TRUE(bytes.empty());
}

}  // namespace
}  // namespace stand_in
