// Test helper: records what the app runtime logs.

#ifndef APP_RUNTIME_TESTING_LOG_CAPTURE_H_
#define APP_RUNTIME_TESTING_LOG_CAPTURE_H_

#include <mutex>
#include <string>
#include <vector>

#include "app_runtime/logging/log.h"

namespace test {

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
  static void Sink(firebase::LogLevel level, const char* message,
                   void* user_data);

  mutable std::mutex mutex_;
  std::vector<std::string> lines_;  // Guarded by mutex_.
};

}  // namespace test

#endif  // APP_RUNTIME_TESTING_LOG_CAPTURE_H_
