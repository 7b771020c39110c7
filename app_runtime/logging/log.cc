#include "app_runtime/logging/log.h"

#include <windows.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app_runtime/sync/mutex.h"
#include "base/no_destructor.h"

namespace firebase {
namespace {

constexpr const char* kLogLevelPrefixes[] = {
    "VERBOSE: ", "DEBUG: ", "INFO: ", "WARNING: ", "ERROR: ", "ASSERT: ",
};
static_assert(sizeof(kLogLevelPrefixes) / sizeof(kLogLevelPrefixes[0]) ==
              kLogLevelAssert + 1);

std::atomic<int> g_log_level{kLogLevelInfo};

// Serialises LogMessageV: the message buffer, the sink and its user data.
// Never destroyed, so that threads still logging during process exit find it.
Mutex& LogMutex() {
  static base::NoDestructor<Mutex> mutex(kMutexModeRecursive);
  return *mutex;
}

// Guards g_output_buffer. Never destroyed, for the same reason.
Mutex& OutputMutex() {
  static base::NoDestructor<Mutex> mutex(kMutexModeRecursive);
  return *mutex;
}

// Both locks exist before main() runs; a logging call from an earlier static
// initialiser creates them on first use.
[[maybe_unused]] const bool g_log_locks_created =
    (static_cast<void>(LogMutex()), static_cast<void>(OutputMutex()), true);

// Guarded by LogMutex().
LogSink g_sink = DefaultLogSink;
void* g_sink_user_data = nullptr;
char g_message_buffer[kLogMessageBufferSize];

// Guarded by OutputMutex().
char g_output_buffer[kLogOutputBufferSize];

// Ends the process without clean-up. Raising the signal first spares a GUI
// process the C runtime's "abnormal program termination" message box that
// abort() would show before ending.
[[noreturn]] void AbortProcess() {
  std::raise(SIGABRT);
  std::abort();
}

void FormatAndSink(LogLevel level, const char* format, va_list args,
                   char* buffer) {
  std::vsnprintf(buffer, kLogMessageCapacity, format, args);
  g_sink(level, buffer, g_sink_user_data);
}

}  // namespace

const char* LogLevelPrefix(LogLevel level) {
  int index = static_cast<int>(level);
  if (index < kLogLevelVerbose) index = kLogLevelVerbose;
  if (index > kLogLevelAssert) index = kLogLevelAssert;
  return kLogLevelPrefixes[index];
}

void SetGlobalLogLevel(LogLevel level) {
  g_log_level.store(level, std::memory_order_relaxed);
}

LogLevel GetGlobalLogLevel() {
  return static_cast<LogLevel>(g_log_level.load(std::memory_order_relaxed));
}

void SetLogSink(LogSink sink, void* user_data) {
  MutexLock lock(LogMutex());
  g_sink = sink != nullptr ? sink : DefaultLogSink;
  g_sink_user_data = user_data;
}

void LogMessageV(LogLevel level, const char* format, va_list args) {
  // Depth of LogMessageV calls on this thread: a sink that logs again gets
  // its own buffer, so the outer message it still holds stays intact.
  thread_local int depth = 0;
  MutexLock lock(LogMutex());
  if (static_cast<int>(level) < g_log_level.load(std::memory_order_relaxed)) {
    return;
  }
  if (depth == 0) {
    ++depth;
    FormatAndSink(level, format, args, g_message_buffer);
    --depth;
  } else {
    char nested_buffer[kLogMessageBufferSize];
    ++depth;
    FormatAndSink(level, format, args, nested_buffer);
    --depth;
  }
}

void LogMessage(LogLevel level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogMessageV(level, format, args);
  va_end(args);
}

#define FIREBASE_DEFINE_LOG_FUNCTION(name, level) \
  void name(const char* format, ...) {            \
    va_list args;                                 \
    va_start(args, format);                       \
    LogMessageV(level, format, args);             \
    va_end(args);                                 \
  }

FIREBASE_DEFINE_LOG_FUNCTION(LogVerbose, kLogLevelVerbose)
FIREBASE_DEFINE_LOG_FUNCTION(LogDebug, kLogLevelDebug)
FIREBASE_DEFINE_LOG_FUNCTION(LogInfo, kLogLevelInfo)
FIREBASE_DEFINE_LOG_FUNCTION(LogWarning, kLogLevelWarning)
FIREBASE_DEFINE_LOG_FUNCTION(LogError, kLogLevelError)
FIREBASE_DEFINE_LOG_FUNCTION(LogAssert, kLogLevelAssert)

#undef FIREBASE_DEFINE_LOG_FUNCTION

void DefaultLogSink(LogLevel level, const char* message, void* /*user_data*/) {
  WritePlatformLog(level, "%s", message);
  if (level >= kLogLevelAssert) AbortProcess();
}

void WritePlatformLog(LogLevel level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  WritePlatformLogV(level, format, args);
  va_end(args);
}

void WritePlatformLogV(LogLevel level, const char* format, va_list args) {
  const char* prefix = LogLevelPrefix(level);

  // Flushed per line: the process may abort right after an assert line, and
  // an unflushed buffer would lose it.
  va_list stdout_args;
  va_copy(stdout_args, args);
  std::fputs(prefix, stdout);
  std::vfprintf(stdout, format, stdout_args);
  std::fputs("\n", stdout);
  std::fflush(stdout);
  va_end(stdout_args);

  MutexLock lock(OutputMutex());
  const std::size_t prefix_length = std::strlen(prefix);
  std::memcpy(g_output_buffer, prefix, prefix_length);
  std::vsnprintf(g_output_buffer + prefix_length,
                 kLogOutputBufferSize - 1 - prefix_length, format, args);
  g_output_buffer[kLogOutputBufferSize - 1] = '\0';
  ::OutputDebugStringA(g_output_buffer);
}

LoggerBase::~LoggerBase() = default;

void LoggerBase::FilterAndWrite(LogLevel level, const char* format,
                                va_list args) {
  if (GetLevel() > level) return;
  WriteMessageV(level, format, args);
}

#define FIREBASE_DEFINE_LOGGER_FUNCTION(name, level) \
  void LoggerBase::name(const char* format, ...) {   \
    va_list args;                                    \
    va_start(args, format);                          \
    FilterAndWrite(level, format, args);             \
    va_end(args);                                    \
  }

FIREBASE_DEFINE_LOGGER_FUNCTION(LogVerbose, kLogLevelVerbose)
FIREBASE_DEFINE_LOGGER_FUNCTION(LogDebug, kLogLevelDebug)
FIREBASE_DEFINE_LOGGER_FUNCTION(LogInfo, kLogLevelInfo)
FIREBASE_DEFINE_LOGGER_FUNCTION(LogWarning, kLogLevelWarning)
FIREBASE_DEFINE_LOGGER_FUNCTION(LogError, kLogLevelError)
FIREBASE_DEFINE_LOGGER_FUNCTION(LogAssert, kLogLevelAssert)

#undef FIREBASE_DEFINE_LOGGER_FUNCTION

SystemLogger::~SystemLogger() = default;

void SystemLogger::SetLevel(LogLevel level) { SetGlobalLogLevel(level); }

LogLevel SystemLogger::GetLevel() const { return GetGlobalLogLevel(); }

void SystemLogger::WriteMessageV(LogLevel level, const char* format,
                                 va_list args) {
  LogMessageV(level, format, args);
}

SystemLogger& GetSystemLogger() {
  // Constant-initialised: usable from any static initialiser.
  static base::NoDestructor<SystemLogger> logger;
  return *logger;
}

Logger::~Logger() = default;

void Logger::SetLevel(LogLevel level) {
  level_.store(level, std::memory_order_relaxed);
}

LogLevel Logger::GetLevel() const {
  return level_.load(std::memory_order_relaxed);
}

void Logger::WriteMessageV(LogLevel level, const char* format, va_list args) {
  if (level < parent_->GetLevel()) return;
  parent_->WriteMessageV(level, format, args);
}

}  // namespace firebase
