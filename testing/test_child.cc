// A child program for the tests that start processes, the same on every
// platform:
//   test_child exit N              ends at once with exit code N
//   test_child sleep S             sleeps S seconds, then ends with 0
//   test_child print OUT ERR N     prints OUT on the standard output and ERR
//                                  on the standard error stream, each with a
//                                  line end, and ends with N
// Anything else ends with 2.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    std::fprintf(stderr, "%s\n", argv[3]);
    return std::atoi(argv[4]);
  }
  return 2;
}
