// Helpers shared by the configuration tests: log capture, whole-file reads,
// the shared test data folder, a scratch working directory, and the expected
// results of the real configuration files.

#ifndef APP_RUNTIME_TESTING_CONFIG_TEST_SUPPORT_H_
#define APP_RUNTIME_TESTING_CONFIG_TEST_SUPPORT_H_

#include <mutex>
#include <string>
#include <vector>

#include "app_runtime/config/app_options.h"
#include "app_runtime/logging/log.h"

namespace firebase {
namespace config_test {

// Replaces the log sink for its lifetime and records each message as its
// level prefix followed by the text ("ERROR: ..."). Restores the default sink
// on destruction. Messages from any thread are recorded.
class ScopedLogCapture {
 public:
  ScopedLogCapture();
  ~ScopedLogCapture();

  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

  std::vector<std::string> lines() const;
  void Clear();

 private:
  static void Sink(LogLevel level, const char* message, void* user_data);

  mutable std::mutex mutex_;
  std::vector<std::string> lines_;  // Guarded by mutex_.
};

// Reads the file at `path` (narrow, ASCII) into `contents`.
bool ReadWholeFile(const std::string& path, std::string* contents);

// Writes `contents` to `path` (narrow, ASCII), replacing the file.
bool WriteWholeFile(const std::string& path, const std::string& contents);

// The google-services sample folder of the shared test data, with "/" at the
// end. The folder's location is compiled in; callers report a missing folder
// as a failure.
std::string GoogleServicesTestdataDir();

// A fresh directory under the temporary folder that becomes the process's
// current directory for the object's lifetime. Files left in it are deleted
// with it.
class ScopedWorkingDirectory {
 public:
  ScopedWorkingDirectory();
  ~ScopedWorkingDirectory();

  ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
  ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

  bool ok() const { return ok_; }

 private:
  std::wstring previous_;
  std::wstring path_;
  bool ok_ = false;
};

// What reading one sample file is expected to give.
struct ExpectedRead {
  std::string file_name;
  bool ok = false;
  AppOptions options;
};

// Parses expected.json. Returns false with a description in `error` when it
// cannot be read or has an unexpected shape.
bool LoadExpectedReads(const std::string& path,
                       std::vector<ExpectedRead>* reads, std::string* error);

}  // namespace config_test
}  // namespace firebase

#endif  // APP_RUNTIME_TESTING_CONFIG_TEST_SUPPORT_H_
