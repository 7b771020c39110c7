// One run of the bundle's velmo.exe (under Wine on Linux) with this process
// playing its Dart side: starts the process with `--peer=127.0.0.1:PORT`,
// accepts the stand-in engine's connection, and records every line the engine
// sends (hello, events, responses, messages, state, window-message answers,
// unanswered sends). Callers write commands and wait for what they expect;
// lines are read only while a caller waits, and each is recorded, then shown
// to the observer, in arrival order.
//
// Used by `velmo-peer demo` and by the end-to-end tests. Single-threaded.

#ifndef STAND_IN_PEER_VELMO_SESSION_H_
#define STAND_IN_PEER_VELMO_SESSION_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/process.h"
#include "stand_in/peer/peer_server.h"
#include "stand_in/protocol/peer_protocol.h"

namespace stand_in {

struct SessionOptions {
  // The folder holding velmo.exe, flutter_windows.dll and data/.
  std::string bundle_dir;
  // Arguments after the `--peer=...` one.
  std::vector<std::string> arguments;
  // When set, the Windows program that starts velmo.exe (velmo-launch.exe):
  // it runs with velmo.exe's Windows path and the arguments, so that
  // arguments may carry what a UTF-8 command line cannot (escapes such as
  // \ud800).
  std::string launcher;
  // Every wait of the session ends by then.
  Deadline deadline;
};

class VelmoSession {
 public:
  enum class WaitResult { kDone, kTimedOut, kEnded };

  // Called with each line after it is recorded; a line that cannot be read
  // comes as a fault instead.
  using LineObserver = std::function<void(const EngineLine&)>;
  using FaultObserver = std::function<void(const std::string&)>;
  // Called with progress lines while starting.
  using ProgressObserver = std::function<void(const std::string&)>;

  explicit VelmoSession(SessionOptions options);
  ~VelmoSession();

  VelmoSession(const VelmoSession&) = delete;
  VelmoSession& operator=(const VelmoSession&) = delete;

  void set_line_observer(LineObserver observer) {
    line_observer_ = std::move(observer);
  }
  void set_fault_observer(FaultObserver observer) {
    fault_observer_ = std::move(observer);
  }

  // Starts velmo.exe and accepts its connection. False, with `*error` set to
  // one line, when that fails; `*timed_out` tells whether the deadline
  // passed.
  bool Start(const ProgressObserver& progress, std::string* error,
             bool* timed_out);

  // Reads and records lines until `done` holds, `deadline` (capped at the
  // session's) passes or the connection ends.
  WaitResult WaitFor(const std::function<bool()>& done, Deadline deadline);
  WaitResult WaitFor(const std::function<bool()>& done) {
    return WaitFor(done, options_.deadline);
  }
  // Why the connection ended, after a wait gave kEnded.
  const std::string& connection_problem() const { return connection_problem_; }

  // Writes one command line. False, with `*error` set, when it cannot.
  bool Write(const std::string& line, std::string* error);
  int64_t NextId() { return next_id_++; }

  // Closes this side of the connection (after the engine's last line, this
  // lets the engine finish its close at once).
  void Disconnect() { connection_.reset(); }

  // Whether velmo.exe was started (it may have ended since).
  bool started() const { return process_ != nullptr; }
  // REQUIRES: started().
  base::Process& process() { return *process_; }
  const std::string& peer_argument() const { return peer_argument_; }
  const SessionOptions& options() const { return options_; }

  // What the engine reported so far.
  const std::optional<EngineHello>& hello() const { return hello_; }
  const std::vector<EngineEvent>& events() const { return events_; }
  bool HasEvent(std::string_view name) const;
  const std::set<std::string>& handlers() const { return handlers_; }
  const std::map<int64_t, EngineResponse>& responses() const {
    return responses_;
  }
  const std::map<int64_t, PeerState>& infos() const { return infos_; }
  const std::map<int64_t, EngineWindowMessage>& window_messages() const {
    return window_messages_;
  }
  const std::vector<EngineMessage>& messages() const { return messages_; }
  const std::optional<std::vector<int64_t>>& unanswered() const {
    return unanswered_;
  }
  // Lines that could not be read and error lines of the engine.
  const std::vector<std::string>& faults() const { return faults_; }

 private:
  void Record(const std::string& line);
  void Fault(const std::string& fault);

  const SessionOptions options_;
  std::unique_ptr<base::Process> process_;
  std::unique_ptr<LineConnection> connection_;
  std::string peer_argument_;
  std::string connection_problem_;
  int64_t next_id_ = 1;
  LineObserver line_observer_;
  FaultObserver fault_observer_;

  std::optional<EngineHello> hello_;
  std::vector<EngineEvent> events_;
  std::set<std::string> handlers_;
  std::map<int64_t, EngineResponse> responses_;
  std::map<int64_t, PeerState> infos_;
  std::map<int64_t, EngineWindowMessage> window_messages_;
  std::vector<EngineMessage> messages_;
  std::optional<std::vector<int64_t>> unanswered_;
  std::vector<std::string> faults_;
};

}  // namespace stand_in

#endif  // STAND_IN_PEER_VELMO_SESSION_H_
