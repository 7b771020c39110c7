// Finds the heartbeat file of an app in every Windows user's folder and waits
// until it records today: the app runtime writes it on its own thread soon
// after the app is created. Blocks the calling thread (in short sleeps) until
// then or until the deadline.

#ifndef STAND_IN_PEER_HEARTBEAT_LOOKUP_H_
#define STAND_IN_PEER_HEARTBEAT_LOOKUP_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "stand_in/peer/deadline.h"
#include "stand_in/peer/heartbeat_files.h"

namespace stand_in {

struct HeartbeatLookup {
  std::string file_name;    // HeartbeatFileName(app)
  bool current = false;     // a file records today or a later day
  std::string path;         // the file read last
  size_t size = 0;          // its size in bytes
  HeartbeatRecord content;  // what it holds, when current
  std::string problem;      // why none is current
};

// Looks in the heartbeat folders (HeartbeatFolders) for the file of `app`
// until one records `today` (or a later day, after a clock set back) or
// `deadline` passes.
HeartbeatLookup LookUpHeartbeat(std::string_view app, const std::string& today,
                                Deadline deadline);

}  // namespace stand_in

#endif  // STAND_IN_PEER_HEARTBEAT_LOOKUP_H_
