// A child program for the tests that start processes, the same on every
// platform:
//   test_child exit N              ends at once with exit code N
//   test_child sleep S             sleeps S seconds, then ends with 0
//   test_child print OUT ERR N     prints OUT on the standard output and ERR
//                                  on the standard error stream (in this
//                                  order), each with a line end, and ends
//                                  with N; with 125 when a stream refused
//                                  the writing (written straight to the
//                                  system's handle: Wine's C runtime reports
//                                  success for a write that the system
//                                  refused)
//   test_child env NAME            prints the variable NAME's value (or
//                                  "(unset)") and a line end; ends with 0
//   test_child cwd                 prints the current folder's name (its last
//                                  part) and a line end; ends with 0
//   test_child echo                copies the standard input to the standard
//                                  output; ends with 0
//   test_child spawn               starts `test_child sleep 60` with null
//                                  streams, prints its process id and a line
//                                  end, and sleeps 60 seconds; ends with 0,
//                                  or 3 when it could not start it
// Anything else ends with 2.

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "base/process.h"

namespace {

#ifdef _WIN32
constexpr char kLineEnd[] = "\r\n";
#else
constexpr char kLineEnd[] = "\n";
#endif

// Writes `text` and a line end to the standard output (or, with `error`,
// the standard error stream) by the system's own call; false when the system
// did not take all of it.
bool WriteLine(bool error, const char* text) {
  const std::string line = std::string(text) + kLineEnd;
#ifdef _WIN32
  DWORD written = 0;
  return WriteFile(GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE),
                   line.data(), static_cast<DWORD>(line.size()), &written,
                   nullptr) != FALSE &&
         written == line.size();
#else
  return ::write(error ? STDERR_FILENO : STDOUT_FILENO, line.data(),
                 line.size()) == static_cast<ssize_t>(line.size());
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "exit") == 0) {
    return std::atoi(argv[2]);
  }
  if (argc == 3 && std::strcmp(argv[1], "sleep") == 0) {
    std::this_thread::sleep_for(std::chrono::seconds(std::atoi(argv[2])));
    return 0;
  }
  if (argc == 5 && std::strcmp(argv[1], "print") == 0) {
    constexpr int kWriteFailed = 125;
    if (!WriteLine(false, argv[2]) || !WriteLine(true, argv[3])) {
      return kWriteFailed;
    }
    return std::atoi(argv[4]);
  }
  if (argc == 3 && std::strcmp(argv[1], "env") == 0) {
    const char* value = std::getenv(argv[2]);
    std::printf("%s\n", value != nullptr ? value : "(unset)");
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "cwd") == 0) {
    std::printf("%s\n",
                std::filesystem::current_path().filename().string().c_str());
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "spawn") == 0) {
    base::ProcessOptions options;
    options.program = argv[0];
    options.arguments = {"sleep", "60"};
    options.input = options.output = options.error = base::ChildStream::Null();
    std::string error;
    const std::unique_ptr<base::Process> sleeper =
        base::Process::Start(options, &error);
    if (!sleeper) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 3;
    }
    WriteLine(false, std::to_string(sleeper->id()).c_str());
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "echo") == 0) {
    for (int c = std::getchar(); c != EOF; c = std::getchar()) std::putchar(c);
    return 0;
  }
  return 2;
}
