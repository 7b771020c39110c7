#include "stand_in/peer/heartbeat_files.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "stand_in/peer/heartbeat_log_generated.h"
#include "testing/temp_folder.h"

namespace stand_in {
namespace {

namespace fbs = firebase::heartbeat::fbs;
namespace fs = std::filesystem;

// A HeartbeatLog as the runtime writes it.
std::vector<uint8_t> BuildLog(
    const std::string& last_date,
    const std::vector<std::pair<std::string, std::vector<std::string>>>&
        agents) {
  flatbuffers::FlatBufferBuilder builder(1024);
  const auto last = builder.CreateString(last_date);
  std::vector<flatbuffers::Offset<fbs::HeartbeatEntry>> entries;
  for (const auto& [agent, dates] : agents) {
    const auto user_agent = builder.CreateString(agent);
    const auto date_vector = builder.CreateVectorOfStrings(dates);
    entries.push_back(
        fbs::CreateHeartbeatEntry(builder, user_agent, date_vector));
  }
  const auto entry_vector = builder.CreateVector(entries);
  builder.Finish(fbs::CreateHeartbeatLog(builder, last, entry_vector));
  return std::vector<uint8_t>(builder.GetBufferPointer(),
                              builder.GetBufferPointer() + builder.GetSize());
}

TEST(ReadHeartbeatLogTest, ReadsWhatTheRuntimeWrites) {
  const std::vector<uint8_t> bytes =
      BuildLog("2024-03-07",
               {{"agent/1", {"2024-03-06", "2024-03-07"}}, {"agent/2", {}}});
  HeartbeatContent content;
  ASSERT_TRUE(ReadHeartbeatLog(bytes.data(), bytes.size(), &content));
  EXPECT_EQ(content.last_date, "2024-03-07");
  ASSERT_EQ(content.entries.size(), 2u);
  EXPECT_EQ(content.entries[0].user_agent, "agent/1");
  EXPECT_EQ(content.entries[0].dates,
            (std::vector<std::string>{"2024-03-06", "2024-03-07"}));
  EXPECT_EQ(content.entries[1].user_agent, "agent/2");
  EXPECT_TRUE(content.entries[1].dates.empty());
}

TEST(ReadHeartbeatLogTest, ReadsAbsentFieldsAsEmpty) {
  flatbuffers::FlatBufferBuilder builder;
  fbs::HeartbeatLogBuilder log(builder);
  builder.Finish(log.Finish());
  HeartbeatContent content;
  content.last_date = "stale";
  ASSERT_TRUE(ReadHeartbeatLog(builder.GetBufferPointer(), builder.GetSize(),
                               &content));
  EXPECT_EQ(content.last_date, "");
  EXPECT_TRUE(content.entries.empty());
}

TEST(ReadHeartbeatLogTest, RejectsBytesThatAreNoHeartbeatLog) {
  const std::vector<uint8_t> valid = BuildLog("2024-03-07", {{"a", {"d"}}});
  std::vector<std::vector<uint8_t>> cases = {
      {},
      {0x00},
      {0x08, 0x00, 0x00, 0x00},
      // Root offset 0, negative, and past the end.
      {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
      {0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00},
      {0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
  };
  // The last_date string, written first, lies at the end of the buffer, at
  // most padding follows its terminating zero byte.
  const std::string date = "2024-03-07";
  const auto found =
      std::search(valid.begin(), valid.end(), date.begin(), date.end());
  ASSERT_NE(found, valid.end());
  const size_t terminator =
      static_cast<size_t>(found - valid.begin()) + date.size();
  ASSERT_EQ(valid[terminator], 0);
  // Every cut before the terminator loses data that an offset points to.
  for (size_t size = 0; size <= terminator; ++size) {
    cases.emplace_back(valid.begin(), valid.begin() + size);
  }
  // Without its terminating zero byte the text is no string.
  std::vector<uint8_t> unterminated = valid;
  unterminated[terminator] = 'x';
  cases.push_back(unterminated);

  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    // A copy of exactly the case's size, so that the sanitizer sees every
    // read past its end.
    std::vector<uint8_t> bytes = cases[i];
    HeartbeatContent content;
    content.last_date = "kept";
    EXPECT_FALSE(ReadHeartbeatLog(bytes.empty() ? nullptr : bytes.data(),
                                  bytes.size(), &content));
    EXPECT_EQ(content.last_date, "kept");
  }
}

TEST(HeartbeatFileNameTest, RemovesTheSanitisedCharacters) {
  struct Case {
    const char* app;
    const char* file;
  };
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
  const fs::path root_ = folder_.path();
};

TEST_F(HeartbeatFolderTest, FindsEachUsersFolderThatExists) {
  const fs::path users = root_ / "drive_c" / "users";
  fs::create_directories(users / "alice" / "AppData" / "Local" /
                         "firebase-heartbeat");
  fs::create_directories(users / "Public" / "Documents");
  // A file of that name is no folder.
  fs::create_directories(users / "bob" / "AppData" / "Local");
  std::ofstream(users / "bob" / "AppData" / "Local" / "firebase-heartbeat");

  fs::create_directories(users / "carol" / "AppData" / "Local" /
                         "firebase-heartbeat");

  EXPECT_EQ(HeartbeatDirectories(root_.u8string()),
            (std::vector<std::string>{
                (users / "alice" / "AppData" / "Local" / "firebase-heartbeat")
                    .u8string(),
                (users / "carol" / "AppData" / "Local" / "firebase-heartbeat")
                    .u8string()}));
  EXPECT_TRUE(HeartbeatDirectories((root_ / "missing").u8string()).empty());
}

TEST_F(HeartbeatFolderTest, ReadsWholeFilesUpToTheLimit) {
  const fs::path path = root_ / "file";
  std::ofstream(path, std::ios::binary) << std::string(100, 'x');
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(ReadWholeFile(path.string(), 100, &bytes, &error)) << error;
  EXPECT_EQ(bytes, std::vector<uint8_t>(100, 'x'));
  EXPECT_FALSE(ReadWholeFile(path.string(), 99, &bytes, &error));
  EXPECT_NE(error.find("more than 99 bytes"), std::string::npos) << error;
  EXPECT_FALSE(ReadWholeFile((root_ / "none").string(), 100, &bytes, &error));
  EXPECT_FALSE(ReadWholeFile(root_.string(), 100, &bytes, &error));

  std::ofstream(root_ / "empty", std::ios::binary);
  ASSERT_TRUE(ReadWholeFile((root_ / "empty").string(), 100, &bytes, &error))
      << error;
  EXPECT_TRUE(bytes.empty());
}

}  // namespace
}  // namespace stand_in
