// The content of an app's heartbeat file, in memory.

#ifndef APP_RUNTIME_HEARTBEAT_HEARTBEAT_RECORD_H_
#define APP_RUNTIME_HEARTBEAT_HEARTBEAT_RECORD_H_

#include <map>
#include <string>
#include <vector>

namespace firebase {
namespace heartbeat {

struct HeartbeatRecord {
  // Date of the last recorded heartbeat, "%Y-%m-%d"; empty when none.
  std::string last_date;
  // Per user-agent text, the recorded dates, oldest first. Keys are ordered
  // by byte-wise comparison (std::string's ordering compares as unsigned
  // bytes).
  std::map<std::string, std::vector<std::string>> agents;

  void Clear() {
    last_date.clear();
    agents.clear();
  }

  friend bool operator==(const HeartbeatRecord& a, const HeartbeatRecord& b) {
    return a.last_date == b.last_date && a.agents == b.agents;
  }
  friend bool operator!=(const HeartbeatRecord& a, const HeartbeatRecord& b) {
    return !(a == b);
  }
};

}  // namespace heartbeat
}  // namespace firebase

#endif  // APP_RUNTIME_HEARTBEAT_HEARTBEAT_RECORD_H_
