// Helpers shared by the heartbeat and app registry tests (Win32): a settable
// date provider, a logger that records its messages, unique heartbeat ids, the
// heartbeat file's path and temporaries, and the two records that the crash
// test's child processes save. The records' printing and the hand-made
// layouts are heartbeat_log_test_support.h's, included here.

#ifndef APP_RUNTIME_TESTING_HEARTBEAT_TEST_SUPPORT_H_
#define APP_RUNTIME_TESTING_HEARTBEAT_TEST_SUPPORT_H_

#include <chrono>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "app_runtime/heartbeat/date_provider.h"
#include "app_runtime/heartbeat/heartbeat_record.h"
#include "app_runtime/logging/log.h"
#include "app_runtime/testing/heartbeat_log_test_support.h"

namespace test {

// Gives the dates of its script in order, one per call, and then the last
// one for good. Any thread may set or read it.
class FakeDateProvider : public firebase::heartbeat::DateProvider {
 public:
  explicit FakeDateProvider(std::vector<std::string> dates)
      : dates_(std::move(dates)) {}
  explicit FakeDateProvider(std::string date)
      : FakeDateProvider(std::vector<std::string>{std::move(date)}) {}

  std::string CurrentDate() const override;
  void set_dates(std::vector<std::string> dates);

 private:
  mutable std::mutex mutex_;
  // Guarded by mutex_. The front is the next date given.
  mutable std::vector<std::string> dates_;
};

// Records every message it is given as "<PREFIX>message" (e.g. "ERROR: x"),
// from any thread. Its level is firebase::kLogLevelVerbose.
class CapturingLogger : public firebase::LoggerBase {
 public:
  void SetLevel(firebase::LogLevel level) override;
  firebase::LogLevel GetLevel() const override;
  void WriteMessageV(firebase::LogLevel level, const char* format,
                     va_list args) override;

  std::vector<std::string> lines() const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  firebase::LogLevel level_ = firebase::kLogLevelVerbose;  // Guarded by mutex_.
  std::vector<std::string> lines_;                         // Guarded by mutex_.
};

// Text that tells this test process apart from every other one, also from
// earlier runs that reused its process id: "<pid>-<start tick, hex>".
const std::string& RunToken();

// A heartbeat id that no other test process uses:
// "velmo-hbtest-<run token>-<tag>-<n>". Contains none of the sanitised
// characters unless `tag` does.
std::string UniqueHeartbeatId(const std::string& tag);

// File helpers by UTF-16 path.
bool FileExists(const std::wstring& path);
bool IsDirectory(const std::wstring& path);
// Deletes the file (or empty directory) if present.
void RemovePath(const std::wstring& path);

// Full paths of the files beside the heartbeat file at `path` that are named
// like its temporary files ("<file name>.<anything>.tmp"), in no order.
std::vector<std::wstring> TemporariesOf(const std::wstring& path);
// Deletes the heartbeat file at `path` and every file TemporariesOf names.
void RemoveWithTemporaries(const std::wstring& path);

// The heartbeat file of `heartbeat_id` as the storage names it, without
// creating anything; empty when the local application data folder is not
// available.
std::wstring HeartbeatFilePath(const std::string& heartbeat_id);

// The records that the crash test's children save, each one of them or both
// in turn: a small one and a larger one, so that a torn write shows as a file
// that matches neither.
firebase::heartbeat::HeartbeatRecord CrashTestRecord(int which);

}  // namespace test

#endif  // APP_RUNTIME_TESTING_HEARTBEAT_TEST_SUPPORT_H_
