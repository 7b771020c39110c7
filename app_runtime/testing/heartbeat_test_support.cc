/*
 * Supplies the heartbeat tests with scripted dates, captured log lines, unique ids and file access
 * that goes around the storage class. An id from here leads to a file path, and the path to the
 * temporaries beside it, so a test can inspect and clean up just its own files. The date provider
 * and the logger each guard their state with their own mutex, and their getters return copies, so
 * a result stays valid while other threads go on.
 */
#include "app_runtime/testing/heartbeat_test_support.h"

#include <shlobj.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "app_runtime/heartbeat/heartbeat_storage.h"
#include "app_runtime/text_conversion.h"
#include "base/win32_handles.h"

namespace test {

using firebase::LogLevel;
using firebase::LogLevelPrefix;
using firebase::Utf8ToNative;
using firebase::heartbeat::HeartbeatRecord;
using firebase::heartbeat::kHeartbeatDirectoryName;
using firebase::heartbeat::kHeartbeatFilePrefix;
using firebase::heartbeat::ParseTemporaryFileName;
using firebase::heartbeat::SanitizeHeartbeatId;
using firebase::heartbeat::TemporaryFileOwner;

std::string FakeDateProvider::CurrentDate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // An empty script gives an empty date instead of reading a missing front.
  if (dates_.empty()) return std::string();
  std::string date = dates_.front();
  // The last date is kept, so a script of "a", "b" gives a, b, b, b.
  if (dates_.size() > 1) dates_.erase(dates_.begin());
  return date;
}

void FakeDateProvider::set_dates(std::vector<std::string> dates) {
  std::lock_guard<std::mutex> lock(mutex_);
  dates_ = std::move(dates);
}

void CapturingLogger::SetLevel(LogLevel level) {
  std::lock_guard<std::mutex> lock(mutex_);
  level_ = level;
}

LogLevel CapturingLogger::GetLevel() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return level_;
}

// Records whatever the level is: level_ is stored for GetLevel but filters nothing here.
void CapturingLogger::WriteMessageV(LogLevel level, const char* format,
                                    va_list args) {
  char buffer[2048];
  // Text beyond 2047 characters is cut off; vsnprintf still terminates the buffer. Formatting
  // needs no lock, as the buffer is local.
  std::vsnprintf(buffer, sizeof(buffer), format, args);
  std::string line = LogLevelPrefix(level);
  line += buffer;
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.push_back(std::move(line));
}

std::vector<std::string> CapturingLogger::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

void CapturingLogger::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

const std::string& RunToken() {
  // Built once, on the first call, so the tick count cannot change between ids of one run.
  static const std::string token = [] {
    char text[48];
    std::snprintf(text, sizeof(text), "%lu-%llx",
                  static_cast<unsigned long>(::GetCurrentProcessId()),
                  static_cast<unsigned long long>(::GetTickCount64()));
    return std::string(text);
  }();
  return token;
}

std::string UniqueHeartbeatId(const std::string& tag) {
  // Atomic, so that concurrent callers with the same tag still get different numbers, starting at
  // 1.
  static std::atomic<int> counter{0};
  return "velmo-hbtest-" + RunToken() + "-" + tag + "-" +
         std::to_string(++counter);
}

bool FileExists(const std::wstring& path) {
  // Also true for a directory, since only the existence of attributes is tested.
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsDirectory(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void RemovePath(const std::wstring& path) {
  // Windows deletes files and directories through different calls. Their results are ignored, so a
  // path that is already gone is no error.
  if (IsDirectory(path)) {
    ::RemoveDirectoryW(path.c_str());
  } else {
    ::DeleteFileW(path.c_str());
  }
}

std::vector<std::wstring> TemporariesOf(const std::wstring& path) {
  // Accepts both separators, because HeartbeatFilePath joins with "/". The separator is kept, so
  // names can be appended directly.
  const std::wstring directory = path.substr(0, path.find_last_of(L"\\/") + 1);
  std::vector<std::wstring> found;
  WIN32_FIND_DATAW entry;
  base::UniqueFindHandle find(
      ::FindFirstFileW((directory + L"*.tmp").c_str(), &entry));
  if (!find) return found;
  do {
    TemporaryFileOwner owner;
    // The pattern also finds other heartbeat files' temporaries; the storage's own name parser
    // picks out those belonging to `path`.
    if (ParseTemporaryFileName(path, entry.cFileName, &owner)) {
      found.push_back(directory + entry.cFileName);
    }
  } while (::FindNextFileW(find.get(), &entry));
  return found;
}

void RemoveWithTemporaries(const std::wstring& path) {
  // The list is complete before the first deletion, so the directory is not changed while it is
  // being searched.
  for (const std::wstring& temporary : TemporariesOf(path)) {
    RemovePath(temporary);
  }
  RemovePath(path);
}

std::wstring HeartbeatFilePath(const std::string& heartbeat_id) {
  // The shell allocates this text and the caller must release it with CoTaskMemFree, hence the
  // owning holder.
  base::UniqueCoTaskMemory<wchar_t> folder;
  if (FAILED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr,
                                    folder.put()))) {
    return std::wstring();
  }
  return std::wstring(folder.get()) + L"/" +
         Utf8ToNative(kHeartbeatDirectoryName) + L"/" +
         Utf8ToNative(kHeartbeatFilePrefix) +
         Utf8ToNative(SanitizeHeartbeatId(heartbeat_id));
}

// Zero selects the small record and any other value the large one, with 3 agents of 29 dates each,
// 87 in all.
HeartbeatRecord CrashTestRecord(int which) {
  HeartbeatRecord record;
  if (which == 0) {
    record.last_date = "2024-01-01";
    record.agents["fire-cpp/12.7.0"] = {"2024-01-01"};
    return record;
  }
  record.last_date = "2024-02-29";
  for (const char* agent : {"fire-cpp/12.7.0", "fire-cpp/12.7.0 extra/1",
                            "flutter-fire-core/3.15.2"}) {
    std::vector<std::string>& dates = record.agents[agent];
    // 2024 is a leap year, so day 29 is valid and equals last_date.
    for (int day = 1; day <= 29; ++day) {
      char date[16];
      std::snprintf(date, sizeof(date), "2024-02-%02d", day);
      dates.push_back(date);
    }
  }
  return record;
}

}  // namespace test
