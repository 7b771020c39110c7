// Every input of the heartbeat_log fuzz target's corpus as a heartbeat file,
// through the Windows tree's build of the storage: Load returns true with
// the record that ReadHeartbeatLog gives for the bytes (the empty record for
// bytes it refuses), without a message; and every few inputs, padded past
// the size limit, Load returns false with its message and leaves the record
// alone.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app_runtime/heartbeat/heartbeat_log.h"
#include "app_runtime/heartbeat/heartbeat_storage.h"
#include "app_runtime/testing/heartbeat_test_support.h"
#include "gtest/gtest.h"
#include "testing/file_contents.h"

namespace firebase {
namespace heartbeat {
namespace {

using test::CapturingLogger;
using test::RemoveWithTemporaries;
using test::UniqueHeartbeatId;

// Every kOversizeEvery-th input is also padded past the size limit.
constexpr std::size_t kOversizeEvery = 25;

HeartbeatRecord Stale() {
  HeartbeatRecord record;
  record.last_date = "stale";
  record.agents["stale"] = {"stale"};
  return record;
}

class HeartbeatCorpusTest : public ::testing::Test {
 protected:
  void TearDown() override { RemoveWithTemporaries(storage_.path()); }

  CapturingLogger logger_;
  const HeartbeatStorage storage_{UniqueHeartbeatId("corpus"), logger_};
};

TEST_F(HeartbeatCorpusTest, EveryInputLoadsAsTheReaderReadsIt) {
  const std::vector<std::filesystem::path> inputs =
      test::FilesIn(VELMO_HEARTBEAT_LOG_CORPUS);
  ASSERT_FALSE(inputs.empty()) << "no corpus at " VELMO_HEARTBEAT_LOG_CORPUS;
  ASSERT_TRUE(logger_.lines().empty());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(inputs[i].filename().string());
    std::string bytes;
    ASSERT_TRUE(test::ReadWholeFile(inputs[i], &bytes));
    HeartbeatRecord expected;
    ReadHeartbeatLog(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                     bytes.size(), &expected);

    ASSERT_TRUE(test::WriteWholeFile(storage_.path(), bytes));
    HeartbeatRecord loaded = Stale();
    ASSERT_TRUE(storage_.Load(&loaded));
    EXPECT_EQ(loaded, expected);
    EXPECT_TRUE(logger_.lines().empty());

    if (i % kOversizeEvery == 0) {
      std::string padded = bytes;
      padded.resize(kMaxHeartbeatFileSize + 1 + i, static_cast<char>(i));
      ASSERT_TRUE(test::WriteWholeFile(storage_.path(), padded));
      HeartbeatRecord refused = Stale();
      EXPECT_FALSE(storage_.Load(&refused));
      EXPECT_EQ(refused, Stale());
      EXPECT_EQ(logger_.lines(),
                std::vector<std::string>{"ERROR: '" + storage_.path_utf8() +
                                         "' is too large to read."});
      logger_.Clear();
    }
  }
}

}  // namespace
}  // namespace heartbeat
}  // namespace firebase
