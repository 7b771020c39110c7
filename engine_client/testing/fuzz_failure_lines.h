// Fuzz target helpers: the codec reports every rejected input with a line on
// the standard error stream, which a fuzzer produces by the dozen per input.
// Buffering the stream turns each line into a copy instead of a system call;
// the sanitizers and libFuzzer write their own reports without it.
//
//   extern "C" int LLVMFuzzerInitialize(int*, char***) {
//     test::BufferFailureLines();
//     return 0;
//   }
//   ...
//   if (broken) test::FailFuzzTarget("what broke");

#ifndef ENGINE_CLIENT_TESTING_FUZZ_FAILURE_LINES_H_
#define ENGINE_CLIENT_TESTING_FUZZ_FAILURE_LINES_H_

#include <cstdio>
#include <cstdlib>

namespace test {

inline void BufferFailureLines() {
  static char buffer[1 << 16];
  std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
}

// Prints `what` after the lines still buffered, then aborts, which libFuzzer
// reports as a crash with the input.
[[noreturn]] inline void FailFuzzTarget(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::fflush(stderr);
  std::abort();
}

}  // namespace test

#endif  // ENGINE_CLIENT_TESTING_FUZZ_FAILURE_LINES_H_
