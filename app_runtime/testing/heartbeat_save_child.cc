// Saves crash-test records to the heartbeat file of the id given as the first
// argument, forever, and prints the number of each completed save on its own
// line, or "failed" for a save that failed. The second argument says which
// record: "0" or "1" every time, or "alternate" for each in turn.
// heartbeat_crash_test kills it at random moments.

#include <cstdio>
#include <cstring>

#include "app_runtime/heartbeat/heartbeat_storage.h"
#include "app_runtime/logging/log.h"
#include "app_runtime/testing/heartbeat_test_support.h"

int main(int argc, char** argv) {
  const bool alternate = argc == 3 && std::strcmp(argv[2], "alternate") == 0;
  if (argc != 3 || (!alternate && std::strcmp(argv[2], "0") != 0 &&
                    std::strcmp(argv[2], "1") != 0)) {
    std::fprintf(stderr,
                 "usage: velmo_heartbeat_save_child HEARTBEAT_ID "
                 "0|1|alternate\n");
    return 2;
  }
  const firebase::heartbeat::HeartbeatStorage storage(
      argv[1], firebase::GetSystemLogger());
  const firebase::heartbeat::HeartbeatRecord records[] = {
      test::CrashTestRecord(0),
      test::CrashTestRecord(1),
  };
  const int fixed = argv[2][0] - '0';
  for (unsigned long long saves = 0;;) {
    if (storage.Save(records[alternate ? saves % 2 : fixed])) {
      std::printf("%llu\n", ++saves);
    } else {
      std::printf("failed\n");
    }
    std::fflush(stdout);
  }
}
