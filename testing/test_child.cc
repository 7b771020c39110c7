// A child program for the tests that start processes, the same on every
// platform:
//   test_child exit N              ends at once with exit code N
//   test_child sleep S             sleeps S seconds, then ends with 0
//   test_child print OUT ERR N     prints OUT on the standard output and ERR
//                                  on the standard error stream (in this
//                                  order), each with a line end, and ends
//                                  with N
//   test_child env NAME            prints the variable NAME's value (or
//                                  "(unset)") and a line end; ends with 0
//   test_child cwd                 prints the current folder's name (its last
//                                  part) and a line end; ends with 0
//   test_child echo                copies the standard input to the standard
//                                  output; ends with 0
// Anything else ends with 2.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "exit") == 0) {
    return std::atoi(argv[2]);
  }
  if (argc == 3 && std::strcmp(argv[1], "sleep") == 0) {
    std::this_thread::sleep_for(std::chrono::seconds(std::atoi(argv[2])));
    return 0;
  }
  if (argc == 5 && std::strcmp(argv[1], "print") == 0) {
    std::printf("%s\n", argv[2]);
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", argv[3]);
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
  if (argc == 2 && std::strcmp(argv[1], "echo") == 0) {
    for (int c = std::getchar(); c != EOF; c = std::getchar()) std::putchar(c);
    return 0;
  }
  return 2;
}
