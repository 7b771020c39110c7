// Logging of the app runtime.
//
// Six levels, a process-wide threshold (messages below it are dropped before
// formatting) and one sink that receives each formatted message. The default
// sink writes "<PREFIX>message\n" to standard output and "<PREFIX>message" to
// the debugger output, and ends the process after an assert-level message.
// A formatted message holds at most kLogMessageMaxLength characters; longer
// output is cut.
//
// Thread safety: every function here may be called from any thread, also
// before main() and during static destruction. LogMessageV holds the
// process-wide recursive log lock while it formats and calls the sink, so a
// sink sees one message at a time and may itself log on the same thread.

#ifndef APP_RUNTIME_LOGGING_LOG_H_
#define APP_RUNTIME_LOGGING_LOG_H_

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "base/compiler.h"

namespace firebase {

// The number is what the threshold compares and what indexes the prefixes.
enum LogLevel {
  kLogLevelVerbose = 0,
  kLogLevelDebug = 1,
  kLogLevelInfo = 2,
  kLogLevelWarning = 3,
  kLogLevelError = 4,
  kLogLevelAssert = 5,
};

// Capacity handed to the formatter for one message: at most
// kLogMessageMaxLength = 510 characters are kept, plus the terminator.
inline constexpr std::size_t kLogMessageBufferSize = 512;
inline constexpr std::size_t kLogMessageCapacity = kLogMessageBufferSize - 1;
inline constexpr std::size_t kLogMessageMaxLength = kLogMessageCapacity - 1;
// Size of the buffer that holds prefix plus message for the debugger output.
inline constexpr std::size_t kLogOutputBufferSize = 1024;

// Receives one formatted message. `message` is valid only during the call.
// Called with the log lock held.
using LogSink = void (*)(LogLevel level, const char* message, void* user_data);

// Level prefix, e.g. "ERROR: " for kLogLevelError. `level` must be 0..5.
const char* LogLevelPrefix(LogLevel level);

// The process-wide threshold; kLogLevelInfo unless changed.
void SetGlobalLogLevel(LogLevel level);
LogLevel GetGlobalLogLevel();

// Replaces the sink (DefaultLogSink initially). `user_data` is passed to every
// call of `sink`. Returns once no call of the previous sink is running on
// another thread.
void SetLogSink(LogSink sink, void* user_data);

// Formats the message and hands it to the sink when `level` is not below the
// threshold.
void LogMessageV(LogLevel level, const char* format, va_list args);
void LogMessage(LogLevel level, const char* format, ...)
    VELMO_PRINTF_FORMAT(2, 3);

void LogVerbose(const char* format, ...) VELMO_PRINTF_FORMAT(1, 2);
void LogDebug(const char* format, ...) VELMO_PRINTF_FORMAT(1, 2);
void LogInfo(const char* format, ...) VELMO_PRINTF_FORMAT(1, 2);
void LogWarning(const char* format, ...) VELMO_PRINTF_FORMAT(1, 2);
void LogError(const char* format, ...) VELMO_PRINTF_FORMAT(1, 2);
// Reports a broken internal invariant. With the default sink the process
// aborts after the line is written.
void LogAssert(const char* format, ...) VELMO_PRINTF_FORMAT(1, 2);

// The initial sink: writes the message verbatim through WritePlatformLog and
// aborts the process when `level` is kLogLevelAssert.
void DefaultLogSink(LogLevel level, const char* message, void* user_data);

// Writes prefix, formatted message and "\n" to standard output, then prefix
// and message (cut to fit kLogOutputBufferSize with its terminator) to the
// debugger output. Used by DefaultLogSink; ignores output failures.
void WritePlatformLog(LogLevel level, const char* format, ...)
    VELMO_PRINTF_FORMAT(2, 3);
void WritePlatformLogV(LogLevel level, const char* format, va_list args);

// A logger with its own level. Implementations decide where a message goes.
class LoggerBase {
 public:
  virtual ~LoggerBase();

  virtual void SetLevel(LogLevel level) = 0;
  virtual LogLevel GetLevel() const = 0;
  // Delivers one message; `args` is consumed.
  virtual void WriteMessageV(LogLevel level, const char* format,
                             va_list args) = 0;

  // Each writes the message at its level unless that level is below
  // GetLevel().
  void LogVerbose(const char* format, ...) VELMO_PRINTF_FORMAT(2, 3);
  void LogDebug(const char* format, ...) VELMO_PRINTF_FORMAT(2, 3);
  void LogInfo(const char* format, ...) VELMO_PRINTF_FORMAT(2, 3);
  void LogWarning(const char* format, ...) VELMO_PRINTF_FORMAT(2, 3);
  void LogError(const char* format, ...) VELMO_PRINTF_FORMAT(2, 3);
  void LogAssert(const char* format, ...) VELMO_PRINTF_FORMAT(2, 3);

 protected:
  constexpr LoggerBase() = default;
  LoggerBase(const LoggerBase&) = default;
  LoggerBase& operator=(const LoggerBase&) = default;

 private:
  void FilterAndWrite(LogLevel level, const char* format, va_list args);
};

// Forwards to the global threshold and LogMessageV. Use GetSystemLogger()
// rather than constructing one.
class SystemLogger : public LoggerBase {
 public:
  constexpr SystemLogger() = default;
  ~SystemLogger() override;

  void SetLevel(LogLevel level) override;
  LogLevel GetLevel() const override;
  void WriteMessageV(LogLevel level, const char* format, va_list args) override;
};

// The process-wide system logger. Usable before main() and until the process
// ends; never destroyed.
SystemLogger& GetSystemLogger();

// A logger chained to a parent: a message goes to the parent's WriteMessageV
// unless its level is below the parent's level. The own level only filters
// the LoggerBase convenience calls.
//
// `parent` is not owned and must outlive this logger.
class Logger : public LoggerBase {
 public:
  Logger(LoggerBase* parent, LogLevel level) : parent_(parent), level_(level) {}
  explicit Logger(LoggerBase* parent) : Logger(parent, kLogLevelVerbose) {}
  ~Logger() override;

  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  void SetLevel(LogLevel level) override;
  LogLevel GetLevel() const override;
  void WriteMessageV(LogLevel level, const char* format, va_list args) override;

 private:
  LoggerBase* const parent_;
  std::atomic<LogLevel> level_;
};

}  // namespace firebase

#endif  // APP_RUNTIME_LOGGING_LOG_H_
