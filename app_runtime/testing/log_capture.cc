/*
 * Registers a static function as the log sink with the capture itself as user data, through which
 * each message finds its way back to the object's list.
 */
#include "app_runtime/testing/log_capture.h"

#include <utility>

namespace test {

ScopedLogCapture::ScopedLogCapture() { firebase::SetLogSink(&Sink, this); }

// Installs the default sink, not the previous one, so ending a nested capture also ends the outer
// one.
ScopedLogCapture::~ScopedLogCapture() {
  firebase::SetLogSink(firebase::DefaultLogSink, nullptr);
}

std::vector<std::string> ScopedLogCapture::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

void ScopedLogCapture::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

void ScopedLogCapture::Sink(firebase::LogLevel level, const char* message,
                            void* user_data) {
  auto* self = static_cast<ScopedLogCapture*>(user_data);
  std::string line = firebase::LogLevelPrefix(level);
  line += message;
  std::lock_guard<std::mutex> lock(self->mutex_);
  self->lines_.push_back(std::move(line));
}

}  // namespace test
