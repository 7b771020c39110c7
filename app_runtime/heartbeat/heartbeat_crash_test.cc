// Kills processes that keep saving one heartbeat file at random moments and
// checks after each kill that the file holds exactly one of the records they
// were saving, and that the temporary files of killed writers do not pile
// up. One writer alternates two records; two writers save one record each at
// the same time, as two running copies of the app would.
//
// The two-writer test makes kTwoWriterKills kills; the environment variable
// VELMO_HEARTBEAT_KILLS asks it for another number (a longer run).

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app_runtime/heartbeat/heartbeat_log.h"
#include "app_runtime/heartbeat/heartbeat_storage.h"
#include "app_runtime/testing/heartbeat_test_support.h"
#include "base/module.h"
#include "base/process.h"
#include "flatbuffers/flatbuffers.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/file_contents.h"
#include "testing/random.h"

namespace firebase {
namespace heartbeat {
namespace {

using test::CapturingLogger;
using test::CrashTestRecord;
using test::ReadWholeFile;
using test::RemoveWithTemporaries;
using test::TemporariesOf;
using test::UniqueHeartbeatId;
using ::testing::IsEmpty;

constexpr int kSingleWriterKills = 100;
constexpr int kTwoWriterKills = 300;
// Saves the victim completes after the kill is aimed: 1 to kMaxSavesSeen.
constexpr int kMaxSavesSeen = 6;
// After the last save seen, the kill follows within this many microseconds.
constexpr int kMaxKillDelayMicros = 3000;
constexpr std::uint32_t kSeed = 20240307;  // Fixed: runs repeat.
constexpr DWORD kWaitLimitMs = 30000;
constexpr int kStartAttempts = 3;

std::wstring ChildPath() {
  return base::ExecutableDirectory() + L"\\velmo_heartbeat_save_child.exe";
}

std::string Built(const HeartbeatRecord& record) {
  flatbuffers::FlatBufferBuilder builder(kHeartbeatBuilderInitialSize);
  BuildHeartbeatLog(record, &builder);
  return std::string(reinterpret_cast<const char*>(builder.GetBufferPointer()),
                     builder.GetSize());
}

// velmo_heartbeat_save_child with both output streams on one pipe.
class SavingChild {
 public:
  // Returns an empty text on success, else what failed.
  std::string Start(const std::string& heartbeat_id, const std::string& mode) {
    base::ProcessOptions options;
    options.program = ChildPath();
    options.arguments = {heartbeat_id, mode};
    options.input = base::ChildStream::Null();
    options.output = base::ChildStream::Pipe();
    options.error = base::ChildStream::ChildOutput();
    std::string error;
    process_ = base::Process::Start(options, &error);
    last_reported_ = 0;
    return error;
  }

  // Reads what the child has printed so far, without waiting.
  bool Poll() {
    std::string text;
    for (size_t before = 0;; before = text.size()) {
      if (!process_->ReadOutput(&text, /*wait=*/false)) return false;
      if (text.size() == before) break;
    }
    for (const char c : text) {
      // The child's standard output is in text mode: "\n" arrives as
      // "\r\n".
      if (c == '\r') continue;
      if (c != '\n') {
        line_ += c;
        continue;
      }
      if (line_ == "failed") {
        ++failed_;
      } else if (!line_.empty() && line_[0] >= '0' && line_[0] <= '9') {
        last_reported_ = std::strtoull(line_.c_str(), nullptr, 10);
      } else {
        last_other_line_ = line_;
      }
      line_.clear();
    }
    return true;
  }

  bool Running() {
    return process_ && !process_->Wait(std::chrono::milliseconds(0));
  }

  bool Kill() {
    process_->Kill();
    return process_->ended();
  }

  // What the child was doing when it stopped: how it ended and the last line
  // it printed that was not a save count.
  std::string Ending() {
    const std::string end = process_->Wait(std::chrono::milliseconds(0))
                                ? process_->DescribeEnd()
                                : "running";
    return "stopped (" + end + ", last message \"" + last_other_line_ + line_ +
           "\")";
  }

  // Completed and failed saves reported so far.
  unsigned long long last_reported() const { return last_reported_; }
  int failed() const { return failed_; }

 private:
  // Killed, if it still runs, when the object ends.
  std::unique_ptr<base::Process> process_;
  std::string line_;
  std::string last_other_line_;
  unsigned long long last_reported_ = 0;
  int failed_ = 0;
};

void SpinMicroseconds(int micros) {
  LARGE_INTEGER frequency, start, now;
  ::QueryPerformanceFrequency(&frequency);
  ::QueryPerformanceCounter(&start);
  const LONGLONG ticks = frequency.QuadPart * micros / 1000000;
  do {
    ::QueryPerformanceCounter(&now);
  } while (now.QuadPart - start.QuadPart < ticks);
}

int TwoWriterKills() {
  char text[32];
  const DWORD length =
      ::GetEnvironmentVariableA("VELMO_HEARTBEAT_KILLS", text, sizeof(text));
  if (length == 0 || length >= sizeof(text)) return kTwoWriterKills;
  return std::max(1, std::atoi(text));
}

class HeartbeatCrashTest : public ::testing::Test {
 protected:
  void TearDown() override { RemoveWithTemporaries(storage_.path()); }

  // Starts one child per entry of `modes` (velmo_heartbeat_save_child's
  // second argument), all saving this test's file, and kills one of them at
  // a time, `kills` times, restarting each victim. After every kill the file
  // must hold exactly one of the two records and at most
  // 2 * modes.size() temporary files may be left; after the last, one save
  // must leave none. No save may fail.
  void KillRepeatedly(const std::vector<std::string>& modes, int kills) {
    const std::string records[] = {Built(CrashTestRecord(0)),
                                   Built(CrashTestRecord(1))};
    ASSERT_NE(records[0].size(), records[1].size());
    ASSERT_TRUE(storage_.Save(CrashTestRecord(0)));

    std::vector<std::unique_ptr<SavingChild>> children(modes.size());
    int start_retries = 0;
    const auto start_child = [&](std::size_t which) {
      children[which] = std::make_unique<SavingChild>();
      // Wine now and then fails to start a process while the previous one is
      // still being torn down; that is not what this test is about.
      std::string error = children[which]->Start(id_, modes[which]);
      for (int attempt = 1; !error.empty() && attempt < kStartAttempts;
           ++attempt) {
        ++start_retries;
        error = children[which]->Start(id_, modes[which]);
      }
      return error;
    };
    for (std::size_t i = 0; i < children.size(); ++i) {
      ASSERT_EQ(start_child(i), "");
    }

    test::Random random(kSeed);
    const std::size_t temporaries_bound = 2 * modes.size();
    std::size_t most_temporaries = 0;
    unsigned long long saves = 0;
    // Another writer never makes a save fail.
    int failed_saves = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int kill = 0; kill < kills; ++kill) {
      SCOPED_TRACE(kill);
      const std::size_t victim = random.Below(modes.size());
      const unsigned long long target =
          children[victim]->last_reported() + 1 + random.Below(kMaxSavesSeen);
      // Every child's output is read meanwhile, so that none stalls on a
      // full pipe.
      const auto deadline = std::chrono::steady_clock::now() +
                            std::chrono::milliseconds(kWaitLimitMs);
      while (children[victim]->last_reported() < target) {
        for (std::size_t i = 0; i < children.size(); ++i) {
          ASSERT_TRUE(children[i]->Poll() && children[i]->Running())
              << "writer " << i << " " << children[i]->Ending();
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        ::Sleep(1);
      }
      SpinMicroseconds(static_cast<int>(random.Below(kMaxKillDelayMicros + 1)));
      ASSERT_TRUE(children[victim]->Kill());
      children[victim]->Poll();
      saves += children[victim]->last_reported();
      failed_saves += children[victim]->failed();

      std::string contents;
      ASSERT_TRUE(ReadWholeFile(storage_.path(), &contents));
      ASSERT_TRUE(contents == records[0] || contents == records[1])
          << "file of " << contents.size() << " bytes matches neither record";
      HeartbeatRecord loaded;
      ASSERT_TRUE(storage_.Load(&loaded));
      EXPECT_TRUE(loaded == CrashTestRecord(0) || loaded == CrashTestRecord(1));
      const std::size_t temporaries = TemporariesOf(storage_.path()).size();
      most_temporaries = std::max(most_temporaries, temporaries);
      ASSERT_LE(temporaries, temporaries_bound);

      ASSERT_EQ(start_child(victim), "");
    }
    for (auto& child : children) {
      ASSERT_TRUE(child->Kill());
      child->Poll();
      saves += child->last_reported();
      failed_saves += child->failed();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count();
    std::printf(
        "%zu writers: %d kills after %llu completed saves (%d failed) in "
        "%.1f s; at most %zu temporary files left at a kill (%d child starts "
        "retried)\n",
        modes.size(), kills, saves, failed_saves, seconds, most_temporaries,
        start_retries);
    RecordProperty("kills", kills);
    EXPECT_EQ(failed_saves, 0);

    // The temporaries of every killed writer go with the next save.
    ASSERT_TRUE(storage_.Save(CrashTestRecord(1)));
    EXPECT_THAT(TemporariesOf(storage_.path()), IsEmpty());
    EXPECT_THAT(logger_.lines(), IsEmpty());
  }

  const std::string id_ = UniqueHeartbeatId("crash");
  CapturingLogger logger_;
  const HeartbeatStorage storage_{id_, logger_};
};

TEST_F(HeartbeatCrashTest, FileHoldsTheOldOrTheNewRecordAfterEveryKill) {
  KillRepeatedly({"alternate"}, kSingleWriterKills);
}

TEST_F(HeartbeatCrashTest, TwoWritersNeverLeaveAnEmptyOrMixedFile) {
  KillRepeatedly({"0", "1"}, TwoWriterKills());
}

}  // namespace
}  // namespace heartbeat
}  // namespace firebase
