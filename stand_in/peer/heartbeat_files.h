// The app runtime's heartbeat files as the peer finds and reads them in the
// Wine prefix: one file per app under the user's local application data
// folder, "firebase-heartbeat/heartbeats-<sanitised id>", holding one
// HeartbeatLog flatbuffer, which the runtime's own reader reads
// (app_runtime/heartbeat/heartbeat_log.h).
//
// Pure functions and plain file reads; callable from any thread. Paths are
// UTF-8.

#ifndef STAND_IN_PEER_HEARTBEAT_FILES_H_
#define STAND_IN_PEER_HEARTBEAT_FILES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app_runtime/heartbeat/heartbeat_log.h"
#include "app_runtime/heartbeat/heartbeat_record.h"

namespace stand_in {

// The runtime's own reader of the file's content, and its size limit.
using firebase::heartbeat::HeartbeatRecord;
using firebase::heartbeat::kMaxHeartbeatFileSize;
using firebase::heartbeat::ReadHeartbeatLog;

// The file name of the heartbeats of an app created through the Firebase core
// plugin (whose options carry no package name): "heartbeats-" and the id
// "." + `app_name` without any of / \ ? % * : | " < > . , ; =
std::string HeartbeatFileName(std::string_view app_name);

// The heartbeat folders that exist in the Wine prefix `wine_prefix`, one per
// Windows user: <prefix>/drive_c/users/<user>/AppData/Local/
// firebase-heartbeat, in the order of the users' names.
std::vector<std::string> HeartbeatDirectories(const std::string& wine_prefix);

// WINEPREFIX from the environment, or Wine's default $HOME/.wine.
std::string WinePrefix();

// Reads the whole file at `path` when it holds at most `max_size` bytes.
// False, with `*error` set to one line, otherwise.
bool ReadWholeFile(const std::string& path, size_t max_size,
                   std::vector<uint8_t>* bytes, std::string* error);

}  // namespace stand_in

#endif  // STAND_IN_PEER_HEARTBEAT_FILES_H_
