#include "base/boundary.h"

#include <cstdarg>
#include <cstdio>
#include <exception>

namespace base {
namespace {

// Holds the standard error stream for one line, so that lines printed by
// other threads meanwhile do not cut into it.
class StderrLock {
 public:
#ifdef _WIN32
  StderrLock() { _lock_file(stderr); }
  ~StderrLock() { _unlock_file(stderr); }
#else
  StderrLock() { flockfile(stderr); }
  ~StderrLock() { funlockfile(stderr); }
#endif
  StderrLock(const StderrLock&) = delete;
  StderrLock& operator=(const StderrLock&) = delete;
};

void PrintLine(const char* format, std::va_list arguments) noexcept {
  const char* what = CaughtExceptionText();
  StderrLock lock;
  std::vfprintf(stderr, format, arguments);
  if (what != nullptr) {
    std::fprintf(stderr, " failed: %s\n", what);
  } else {
    std::fputs(" failed\n", stderr);
  }
}

}  // namespace

const char* CaughtExceptionText() noexcept {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return nullptr;
  }
}

void PrintCaughtException(const char* format, ...) noexcept {
  std::va_list arguments;
  va_start(arguments, format);
  PrintLine(format, arguments);
  va_end(arguments);
}

namespace internal {

void PrintCaughtExceptionUnchecked(const char* format, ...) noexcept {
  std::va_list arguments;
  va_start(arguments, format);
  PrintLine(format, arguments);
  va_end(arguments);
}

}  // namespace internal
}  // namespace base
