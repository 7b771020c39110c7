// Saves known records through the heartbeat storage and the controller and
// leaves each saved file, with the JSON it must decode to, in the folder
// that heartbeat_flatc_check.sh then decodes with flatc:
//   <name>.bin            the heartbeat file as the runtime wrote it
//   <name>.expected.json  the record that was saved, in flatc's JSON layout

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app_runtime/heartbeat/heartbeat_controller.h"
#include "app_runtime/heartbeat/heartbeat_storage.h"
#include "app_runtime/testing/heartbeat_test_support.h"
#include "app_runtime/text_conversion.h"
#include "app_runtime/user_agent/library_registry.h"
#include "base/win32_handles.h"
#include "gtest/gtest.h"
#include "testing/file_contents.h"

namespace firebase {
namespace heartbeat {
namespace {

using test::CapturingLogger;
using test::FakeDateProvider;
using test::HeartbeatFilePath;
using test::ReadWholeFile;
using test::RemovePath;
using test::UniqueHeartbeatId;
using test::WriteWholeFile;

// The path is converted on the first call and the same string is returned afterwards. It is used
// without a trailing separator, so callers put L"\\" before a file name.
const std::wstring& OutputDir() {
  static const std::wstring dir = Utf8ToNative(VELMO_HEARTBEAT_FLATC_DIR);
  return dir;
}

// A JSON string literal for UTF-8 `text`.
std::string JsonString(const std::string& text) {
  std::string json = "\"";
  for (const char c : text) {
    // Where plain char is signed, a UTF-8 byte such as 0xC3 would be negative, pass the `< 0x20`
    // test and be escaped as a control character. As unsigned it is 195 and is copied through
    // unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof(escape), "\\u%04x", byte);
      json += escape;
    } else {
      json += c;
    }
  }
  return json + "\"";
}

// Walks `agents` in the container's own order, as BuildHeartbeatLog does, so the JSON entries line
// up with those in the binary file. An agent without dates is still written, with an empty list,
// because the builder stores it too.
std::string RecordJson(const HeartbeatRecord& record) {
  std::string json =
      "{\"last_date\": " + JsonString(record.last_date) + ", \"entries\": [";
  const char* separator = "";
  for (const auto& [agent, dates] : record.agents) {
    json += separator;
    json += "{\"user_agent\": " + JsonString(agent) + ", \"dates\": [";
    const char* date_separator = "";
    for (const std::string& date : dates) {
      json += date_separator + JsonString(date);
      date_separator = ", ";
    }
    json += "]}";
    separator = ", ";
  }
  return json + "]}\n";
}

class HeartbeatFlatcCorpusTest : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite, and empties the folder so that a pair left by
  // an earlier run under a name no longer used is not decoded again. Creating a folder that
  // already exists fails harmlessly, and subfolders stay.
  static void SetUpTestSuite() {
    ::CreateDirectoryW(OutputDir().c_str(), nullptr);
    WIN32_FIND_DATAW entry;
    base::UniqueFindHandle find(
        ::FindFirstFileW((OutputDir() + L"\\*").c_str(), &entry));
    if (!find) return;
    // FindFirstFileW has already filled `entry`, so the body must run before the first
    // FindNextFileW.
    do {
      if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::DeleteFileW((OutputDir() + L"\\" + entry.cFileName).c_str());
      }
    } while (::FindNextFileW(find.get(), &entry));
  }

  void TearDown() override {
    for (const std::wstring& path : made_) RemovePath(path);
  }

  std::string NewId() {
    const std::string id = UniqueHeartbeatId("flatc");
    // Noted before anything is saved, so TearDown removes the file even when an assertion ends the
    // test early.
    made_.push_back(HeartbeatFilePath(id));
    return id;
  }

  // Copies the heartbeat file of `id` to the output folder as `name`, with
  // `expected` as the record it holds.
  void Keep(const std::string& id, const std::string& name,
            const HeartbeatRecord& expected) {
    std::string contents;
    ASSERT_TRUE(ReadWholeFile(HeartbeatFilePath(id), &contents));
    ASSERT_FALSE(contents.empty());
    const std::wstring base = OutputDir() + L"\\" + Utf8ToNative(name);
    ASSERT_TRUE(WriteWholeFile(base + L".bin", contents));
    // The JSON comes from the record handed in, not from one read back, so a mistake shared by the
    // writer and the reader would still show up against flatc's output.
    ASSERT_TRUE(WriteWholeFile(base + L".expected.json", RecordJson(expected)));
  }

  CapturingLogger logger_;
  std::vector<std::wstring> made_;
};

TEST_F(HeartbeatFlatcCorpusTest, SavedRecords) {
  struct Case {
    const char* name;
    HeartbeatRecord record;
  };
  HeartbeatRecord full;
  full.last_date = "2024-02-29";
  for (const char* agent :
       {"fire-cpp/12.7.0 fire-cpp-arch/x86_64 fire-cpp-buildsrc/"
        "github_action_built fire-cpp-os/windows fire-cpp-stl/MD "
        "flutter-fire-core/3.15.2",
        "fire-cpp/12.7.0", "flutter-fire-core/3.15.2"}) {
    for (int day = 1; day <= 29; ++day) {
      char date[16];
      std::snprintf(date, sizeof(date), "2024-02-%02d", day);
      full.agents[agent].push_back(date);
    }
  }
  // The cases cover empty parts, keys listed out of order, characters that JSON must escape,
  // multi-byte UTF-8 and an empty agent name.
  const Case cases[] = {
      {"empty", {}},
      {"last_date_only", {"2024-03-07", {}}},
      {"agent_without_dates", {"2024-03-07", {{"lonely/1", {}}}}},
      {"one_agent", {"2024-03-07", {{"fire-cpp/12.7.0", {"2024-03-07"}}}}},
      {"byte_order",
       {"2024-03-09",
        {{"b/1", {"2024-03-01"}},
         {"B/1", {"2024-03-02"}},
         {"a/1", {"2024-03-03", "2024-03-09"}},
         {"", {"2024-03-04"}}}}},
      {"special_characters",
       {"2024-03-07",
        {{"quote \" backslash \\ tab \t newline \n bell \x07", {"2024-03-07"}},
         {"\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x94\xa5",
          {"2024-03-06"}},
         {"[brackets] (and) {braces} / slash", {"2024-03-05"}}}}},
      {"three_agents_29_days", full},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = NewId();
    HeartbeatStorage storage(id, logger_);
    ASSERT_TRUE(storage.Save(c.record));
    // Only the success of Load is checked. Equality would not hold for "agent_without_dates": the
    // file stores "lonely/1", but ReadHeartbeatLog skips entries that have no dates.
    HeartbeatRecord loaded;
    ASSERT_TRUE(storage.Load(&loaded));
    Keep(id, c.name, c.record);
  }
  EXPECT_TRUE(logger_.lines().empty());
}

TEST_F(HeartbeatFlatcCorpusTest, ControllerRecordings) {
  RegisterLibrary("velmo-flatc-test", "1.0");
  // Read after the registration, so that the key used in `expected` includes the library just
  // added.
  const std::string agent = GetUserAgent();
  const std::string id = NewId();
  std::vector<std::string> dates;
  for (int day = 1; day <= 31; ++day) {
    char date[16];
    std::snprintf(date, sizeof(date), "2023-12-%02d", day);
    dates.push_back(date);
  }
  {
    FakeDateProvider date_provider(dates);
    HeartbeatController controller(id, logger_, date_provider);
    for (std::size_t i = 0; i < dates.size(); ++i) {
      controller.RecordDailyHeartbeat();
    }
  }
  HeartbeatRecord expected;
  expected.last_date = dates.back();
  // Of the 31 days recorded, the first is expected to be gone: the list runs from 2023-12-02 to
  // 2023-12-31, which is 30 dates, and `last_date` equals its last element.
  expected.agents[agent].assign(dates.begin() + 1, dates.end());
  Keep(id, "controller_31_days", expected);
  EXPECT_TRUE(logger_.lines().empty());
}

}  // namespace
}  // namespace heartbeat
}  // namespace firebase
