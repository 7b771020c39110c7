// Saves the crash-test records alternately, forever, to the heartbeat file of
// the id given as the only argument, and prints the number of each completed
// save on its own line. heartbeat_crash_test kills it at random moments.

#include <cstdio>

#include "app_runtime/heartbeat_storage.h"
#include "app_runtime/heartbeat_test_support.h"
#include "app_runtime/log.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: velmo_heartbeat_save_child HEARTBEAT_ID\n");
    return 2;
  }
  const firebase::heartbeat::HeartbeatStorage storage(
      argv[1], firebase::GetSystemLogger());
  const firebase::heartbeat::HeartbeatRecord records[] = {
      firebase::heartbeat::testing::CrashTestRecord(0),
      firebase::heartbeat::testing::CrashTestRecord(1),
  };
  for (unsigned long long saves = 0;; ++saves) {
    if (!storage.Save(records[saves % 2])) return 1;
    std::printf("%llu\n", saves + 1);
    std::fflush(stdout);
  }
}
