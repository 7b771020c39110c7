// Error reporting at the boundaries that no exception may cross: functions
// called from C (the engine's callbacks, exported functions), window
// procedures and thread routines. The boundary catches everything, prints one
// line naming itself and the exception, and goes on with a neutral result.
//
//   bool StandInEngineTakeLine(...) {
//     return base::GuardedCall(false, [&] { return TakeLine(...); },
//                              "stand-in control: %s", __func__);
//   }
//
// prints "stand-in control: StandInEngineTakeLine failed: <what()>" (or
// "... failed" for an exception that is no std::exception) when TakeLine
// throws, and returns false.
//
// Thread safety: callable from any thread; each line is printed whole.

#ifndef BASE_BOUNDARY_H_
#define BASE_BOUNDARY_H_

#include <utility>

#include "base/compiler.h"

namespace base {

// The what() text of the exception being handled; null when it is no
// std::exception. The text lives as long as the exception is being handled.
// REQUIRES: called inside a catch block.
const char* CaughtExceptionText() noexcept;

// Prints "<context> failed: <what>" for the exception being handled, or
// "<context> failed" when it is no std::exception, as one line on the standard
// error stream; `format` and the arguments after it form <context>, as for
// printf. REQUIRES: called inside a catch block.
void PrintCaughtException(const char* format, ...) noexcept
    VELMO_PRINTF_FORMAT(1, 2);

namespace internal {
// PrintCaughtException without the format check, for the templates below,
// whose format is a parameter.
void PrintCaughtExceptionUnchecked(const char* format, ...) noexcept;
}  // namespace internal

// Returns what `body` returns; when it throws, prints the line of
// PrintCaughtException(format, args...) and returns `neutral`.
template <typename Result, typename Body, typename... Args>
Result GuardedCall(Result neutral, Body&& body, const char* format,
                   Args... args) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    internal::PrintCaughtExceptionUnchecked(format, args...);
    return neutral;
  }
}

// Runs `body`; when it throws, prints the line of
// PrintCaughtException(format, args...).
template <typename Body, typename... Args>
void GuardedRun(Body&& body, const char* format, Args... args) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {
    internal::PrintCaughtExceptionUnchecked(format, args...);
  }
}

}  // namespace base

#endif  // BASE_BOUNDARY_H_
