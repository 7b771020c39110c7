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
#include "base/win32_handles.h"
#include "flatbuffers/flatbuffers.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/file_contents.h"
#include "testing/random.h"

namespace firebase {
namespace heartbeat {
namespace {

using test::ReadWholeFile;
using testing::CapturingLogger;
using testing::CrashTestRecord;
using ::testing::IsEmpty;
using testing::RemoveWithTemporaries;
using testing::TemporariesOf;
using testing::UniqueHeartbeatId;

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

// velmo_heartbeat_save_child with its standard output on a pipe.
class SavingChild {
 public:
  SavingChild() = default;
  // A child left running by a failed check is not left behind.
  ~SavingChild() {
    if (Running()) Kill();
  }

  SavingChild(const SavingChild&) = delete;
  SavingChild& operator=(const SavingChild&) = delete;

  // Returns an empty text on success, else what failed.
  std::string Start(const std::string& heartbeat_id, const std::string& mode) {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    base::UniqueKernelHandle write_end;
    if (!::CreatePipe(read_end_.put(), write_end.put(), &inherit, 0)) {
      return "CreatePipe failed: " + std::to_string(::GetLastError());
    }
    if (!::SetHandleInformation(read_end_.get(), HANDLE_FLAG_INHERIT, 0)) {
      return "SetHandleInformation failed: " + std::to_string(::GetLastError());
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end.get();
    startup.hStdError = write_end.get();
    startup.hStdInput = nullptr;
    const std::string arguments = heartbeat_id + " " + mode;
    std::wstring command = L"\"" + ChildPath() + L"\" " +
                           std::wstring(arguments.begin(), arguments.end());
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0,
                          nullptr, nullptr, &startup, &info)) {
      return "CreateProcessW failed: " + std::to_string(::GetLastError());
    }
    process_.reset(info.hProcess);
    ::CloseHandle(info.hThread);
    last_reported_ = 0;
    return std::string();
  }

  // Reads what the child has printed so far, without waiting.
  bool Poll() {
    for (;;) {
      DWORD available = 0;
      if (!::PeekNamedPipe(read_end_.get(), nullptr, 0, nullptr, &available,
                           nullptr)) {
        return false;
      }
      if (available == 0) return true;
      char buffer[256];
      DWORD read = 0;
      if (!::ReadFile(read_end_.get(), buffer,
                      std::min<DWORD>(available, sizeof(buffer)), &read,
                      nullptr)) {
        return false;
      }
      for (DWORD i = 0; i < read; ++i) {
        // The child's standard output is in text mode: "\n" arrives as
        // "\r\n".
        if (buffer[i] == '\r') continue;
        if (buffer[i] != '\n') {
          line_ += buffer[i];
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
    }
  }

  bool Running() const {
    return process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
  }

  bool Kill() {
    return ::TerminateProcess(process_.get(), 9) &&
           ::WaitForSingleObject(process_.get(), kWaitLimitMs) == WAIT_OBJECT_0;
  }

  // What the child was doing when it stopped: its exit code and the last
  // line it printed that was not a save count.
  std::string Ending() {
    DWORD code = 0;
    ::GetExitCodeProcess(process_.get(), &code);
    return "stopped (exit code " + std::to_string(code) + ", last message \"" +
           last_other_line_ + line_ + "\")";
  }

  // Completed and failed saves reported so far.
  unsigned long long last_reported() const { return last_reported_; }
  int failed() const { return failed_; }

 private:
  base::UniqueKernelHandle read_end_;
  base::UniqueKernelHandle process_;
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
