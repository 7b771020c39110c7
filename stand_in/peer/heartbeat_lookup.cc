/*
 * Polls the heartbeat folders for one app's file. Each pass lists the folders anew, reads and
 * parses each candidate, and returns at the first one that is current. Otherwise the result keeps
 * what the last readable candidate left in it, so at the deadline `problem` gives the latest
 * reason.
 */
#include "stand_in/peer/heartbeat_lookup.h"

#include <chrono>
#include <thread>
#include <vector>

#include "stand_in/common/json.h"
#include "stand_in/peer/system.h"

namespace stand_in {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(100);

}  // namespace

// Dates are compared as `last_date >= today`, so `today` must be written in the form the log uses.
HeartbeatLookup LookUpHeartbeat(std::string_view app, const std::string& today,
                                Deadline deadline) {
  HeartbeatLookup found;
  found.file_name = HeartbeatFileName(app);
  found.problem = "no " + found.file_name + " in any user's folder";
  for (;;) {
    for (const std::string& directory : HeartbeatFolders()) {
      const std::string candidate = directory + "/" + found.file_name;
      std::vector<uint8_t> bytes;
      std::string error;
      if (!ReadWholeFile(candidate, kMaxHeartbeatFileSize, &bytes, &error)) {
        // A missing or unreadable file leaves `problem` as it was; `error` is dropped.
        continue;
      }
      found.path = candidate;
      found.size = bytes.size();
      if (!ReadHeartbeatLog(bytes.data(), bytes.size(), &found.content)) {
        found.problem = found.path + " is not a heartbeat log (" +
                        std::to_string(found.size) + " bytes)";
        continue;
      }
      // The runtime records nothing while the file holds today or a later
      // day (a clock set back).
      found.current = found.content.last_date >= today;
      found.problem = found.path + " records " +
                      QuoteJson(found.content.last_date) + " as its last date";
      if (found.current) return found;
    }
    // Checked after a pass, so even a deadline already over allows one look.
    if (std::chrono::steady_clock::now() >= deadline) return found;
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace stand_in
