// Helper process for log_test: logs through the default sink as the first
// argument says, so that the test sees a whole process's standard output,
// debugger output and end.

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app_runtime/logging/log.h"
#include "app_runtime/sync/mutex.h"

namespace {

using firebase::LogLevel;

void LogThroughLogger(firebase::LoggerBase& logger, LogLevel level,
                      const char* format, ...) {
  va_list args;
  va_start(args, format);
  logger.WriteMessageV(level, format, args);
  va_end(args);
}

int Run(const std::string& mode) {
  if (mode == "warning") {
    firebase::LogDebug("debug line %d", 1);
    firebase::LogVerbose("verbose line");
    firebase::LogWarning("warning line %d", 2);
    return 0;
  }
  if (mode == "long") {
    const std::string text(600, 'x');
    firebase::LogError("%s|", text.c_str());
    return 0;
  }
  if (mode == "percent") {
    firebase::LogError("%s", "100%d %s %n");
    return 0;
  }
  if (mode == "levels") {
    firebase::LogInfo("info");
    firebase::LogWarning("warning");
    firebase::LogError("error");
    return 0;
  }
  if (mode == "logger") {
    firebase::Logger app_logger(&firebase::GetSystemLogger(),
                                firebase::kLogLevelVerbose);
    app_logger.LogError("through logger %d", 4);
    app_logger.LogDebug("dropped %d", 1);
    LogThroughLogger(app_logger, firebase::kLogLevelDebug, "dropped %d", 2);
    firebase::LogError("through logger %d", 4);
    return 0;
  }
  if (mode == "platform_long") {
    const std::string text(2000, 'y');
    firebase::WritePlatformLog(firebase::kLogLevelWarning, "%s", text.c_str());
    return 0;
  }
  if (mode == "assert") {
    firebase::LogAssert("ret == ((((DWORD )0x00000000L) ) + 0 )");
    std::fputs("returned from LogAssert\n", stdout);
    return 0;
  }
  if (mode == "abandoned") {
    // A thread that ends while holding a recursive mutex abandons it; the
    // next Acquire sees WAIT_ABANDONED, a broken invariant.
    firebase::Mutex mutex(firebase::kMutexModeRecursive);
    std::thread holder([&mutex] { mutex.Acquire(); });
    holder.join();
    mutex.Acquire();
    std::fputs("acquired an abandoned mutex\n", stdout);
    return 0;
  }
  if (mode == "threads") {
    // Two threads log lines of distinct single characters at once.
    std::vector<std::thread> threads;
    for (char c : {'a', 'b'}) {
      threads.emplace_back([c] {
        const std::string text(200, c);
        for (int i = 0; i < 100; ++i) firebase::LogWarning("%s", text.c_str());
      });
    }
    for (std::thread& thread : threads) thread.join();
    return 0;
  }
  std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  return Run(argv[1]);
}
