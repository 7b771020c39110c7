// Kills a process that keeps saving one heartbeat file at random moments and
// checks after each kill that the file holds exactly one of the records it
// was saving.

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "app_runtime/heartbeat_log.h"
#include "app_runtime/heartbeat_storage.h"
#include "app_runtime/heartbeat_test_support.h"
#include "app_runtime/win32_handle.h"
#include "flatbuffers/flatbuffers.h"
#include "gtest/gtest.h"

namespace firebase {
namespace heartbeat {
namespace {

using testing::CapturingLogger;
using testing::CrashTestRecord;
using testing::FileExists;
using testing::ReadFileBytes;
using testing::RemovePath;
using testing::UniqueHeartbeatId;

constexpr int kKills = 100;
// Saves the child completes before the kill is aimed: 1 to kMaxSavesSeen.
constexpr int kMaxSavesSeen = 6;
// After the last save seen, the kill follows within this many microseconds.
constexpr int kMaxKillDelayMicros = 3000;
constexpr std::uint32_t kSeed = 20240307;  // Fixed: runs repeat.
constexpr DWORD kWaitLimitMs = 30000;
constexpr int kStartAttempts = 3;

std::wstring ChildPath() {
  wchar_t buffer[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  std::wstring path(buffer, length);
  path.resize(path.find_last_of(L"\\/") + 1);
  return path + L"velmo_heartbeat_save_child.exe";
}

std::string Built(const HeartbeatRecord& record) {
  flatbuffers::FlatBufferBuilder builder(kHeartbeatBuilderInitialSize);
  BuildHeartbeatLog(record, &builder);
  return std::string(reinterpret_cast<const char*>(builder.GetBufferPointer()),
                     builder.GetSize());
}

// The child process with its standard output on a pipe.
class SavingChild {
 public:
  SavingChild() = default;
  // A child left running by a failed check is not left behind.
  ~SavingChild() {
    if (process_ && ::WaitForSingleObject(process_.get(), 0) != WAIT_OBJECT_0) {
      Kill();
    }
  }

  SavingChild(const SavingChild&) = delete;
  SavingChild& operator=(const SavingChild&) = delete;

  // Returns an empty text on success, else what failed.
  std::string Start(const std::string& heartbeat_id) {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    UniqueKernelHandle write_end;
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
    std::wstring command =
        L"\"" + ChildPath() + L"\" " +
        std::wstring(heartbeat_id.begin(), heartbeat_id.end());
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0,
                          nullptr, nullptr, &startup, &info)) {
      return "CreateProcessW failed: " + std::to_string(::GetLastError());
    }
    process_.reset(info.hProcess);
    ::CloseHandle(info.hThread);
    return std::string();
  }

  // Reads until the child reports `saves` completed saves; false when it
  // ends, or does not get there within the wait limit.
  bool WaitForSaves(unsigned long long saves) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(kWaitLimitMs);
    while (last_reported_ < saves) {
      DWORD available = 0;
      if (!::PeekNamedPipe(read_end_.get(), nullptr, 0, nullptr, &available,
                           nullptr)) {
        return false;
      }
      if (available == 0) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        ::Sleep(1);
        continue;
      }
      char buffer[256];
      DWORD read = 0;
      if (!::ReadFile(read_end_.get(), buffer,
                      available < sizeof(buffer) ? available : sizeof(buffer),
                      &read, nullptr)) {
        return false;
      }
      for (DWORD i = 0; i < read; ++i) {
        if (buffer[i] == '\n') {
          last_reported_ = std::strtoull(line_.c_str(), nullptr, 10);
          line_.clear();
        } else {
          line_ += buffer[i];
        }
      }
    }
    return true;
  }

  bool Kill() {
    return ::TerminateProcess(process_.get(), 9) &&
           ::WaitForSingleObject(process_.get(), kWaitLimitMs) == WAIT_OBJECT_0;
  }

  unsigned long long last_reported() const { return last_reported_; }

 private:
  UniqueKernelHandle read_end_;
  UniqueKernelHandle process_;
  std::string line_;
  unsigned long long last_reported_ = 0;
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

class HeartbeatCrashTest : public ::testing::Test {
 protected:
  void TearDown() override {
    RemovePath(storage_.path() + L".tmp");
    RemovePath(storage_.path());
  }

  const std::string id_ = UniqueHeartbeatId("crash");
  CapturingLogger logger_;
  const HeartbeatStorage storage_{id_, logger_};
};

TEST_F(HeartbeatCrashTest, FileHoldsTheOldOrTheNewRecordAfterEveryKill) {
  const std::string& id = id_;
  CapturingLogger& logger = logger_;
  const HeartbeatStorage& storage = storage_;
  const std::string records[] = {Built(CrashTestRecord(0)),
                                 Built(CrashTestRecord(1))};
  ASSERT_NE(records[0].size(), records[1].size());
  ASSERT_TRUE(storage.Save(CrashTestRecord(0)));

  std::mt19937 random(kSeed);
  std::uniform_int_distribution<int> saves_seen(1, kMaxSavesSeen);
  std::uniform_int_distribution<int> kill_delay(0, kMaxKillDelayMicros);
  int kills = 0;
  int start_retries = 0;
  unsigned long long saves = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < kKills; ++round) {
    SCOPED_TRACE(round);
    SavingChild child;
    // Wine now and then fails to start a process while the previous one is
    // still being torn down; that is not what this test is about.
    std::string start_error = child.Start(id);
    for (int attempt = 1; !start_error.empty() && attempt < kStartAttempts;
         ++attempt) {
      ++start_retries;
      start_error = child.Start(id);
    }
    ASSERT_EQ(start_error, "");
    ASSERT_TRUE(child.WaitForSaves(saves_seen(random)));
    SpinMicroseconds(kill_delay(random));
    ASSERT_TRUE(child.Kill());
    ++kills;
    saves += child.last_reported();

    std::string contents;
    ASSERT_TRUE(ReadFileBytes(storage.path(), &contents));
    EXPECT_TRUE(contents == records[0] || contents == records[1])
        << "file of " << contents.size() << " bytes matches neither record";
    HeartbeatRecord loaded;
    ASSERT_TRUE(storage.Load(&loaded));
    EXPECT_TRUE(loaded == CrashTestRecord(0) || loaded == CrashTestRecord(1));
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  std::printf(
      "%d kills after %llu completed saves in %.1f s (%d child starts "
      "retried)\n",
      kills, saves, seconds, start_retries);
  RecordProperty("kills", kills);

  // A temporary file left by a kill is replaced by the next save, which
  // leaves none behind.
  ASSERT_TRUE(storage.Save(CrashTestRecord(1)));
  EXPECT_FALSE(FileExists(storage.path() + L".tmp"));
  EXPECT_TRUE(logger.lines().empty());
}

}  // namespace
}  // namespace heartbeat
}  // namespace firebase
