// A child for the process tests of velmo-peer, the same on every platform:
//   peer_test_child exit N    ends at once with exit code N
//   peer_test_child sleep S   sleeps S seconds, then ends with 0

#include <chrono>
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
  return 2;
}
