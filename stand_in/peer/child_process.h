// A child process started by the peer (Wine running velmo.exe, or a helper
// program such as the screenshot tool), with waits that end at a deadline.
//
// The child inherits this process's environment and current directory; its
// standard input is /dev/null and its standard output goes to this process's
// standard error stream, so that the peer's own output stays a clean
// transcript. A child still running when its object ends is killed and
// reaped. Single-threaded.

#ifndef STAND_IN_PEER_CHILD_PROCESS_H_
#define STAND_IN_PEER_CHILD_PROCESS_H_

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "stand_in/peer/peer_server.h"
#include "stand_in/peer/unique_fd.h"

namespace stand_in {

class ChildProcess {
 public:
  // Starts `argv[0]` (looked up in PATH when it holds no '/') with the
  // arguments `argv`. None, with `*error` set to one line, when it cannot
  // be started.
  static std::unique_ptr<ChildProcess> Start(
      const std::vector<std::string>& argv, std::string* error);

  ~ChildProcess();

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // A descriptor that becomes readable when the child ends, for poll(); -1
  // when the system offers none.
  int exit_fd() const { return exit_fd_.get(); }

  // Waits until the child has ended or `deadline` has passed; true when it
  // has ended (and is reaped).
  bool Wait(Deadline deadline);

  // Ends the child with SIGKILL, unless it has ended, and reaps it.
  void Kill();

  bool ended() const { return ended_; }
  // REQUIRES: ended(). The exit status, or -1 when a signal ended it.
  int exit_code() const;
  // REQUIRES: ended(). "exit code N" or "ended by signal N".
  std::string DescribeEnd() const;

 private:
  ChildProcess(pid_t pid, UniqueFd exit_fd)
      : pid_(pid), exit_fd_(std::move(exit_fd)) {}

  // Reaps the child when it has ended; true when it has.
  bool Reap(bool block);

  const pid_t pid_;
  const UniqueFd exit_fd_;
  bool ended_ = false;
  int status_ = 0;  // waitpid status, once ended_
};

// Runs `argv` to its end, at most until `deadline` (then kills it). True when
// it ended with exit status 0; otherwise `*error` says why.
bool RunToEnd(const std::vector<std::string>& argv, Deadline deadline,
              std::string* error);

// The full path of `name` found in PATH, or empty.
std::string FindInPath(const std::string& name);

}  // namespace stand_in

#endif  // STAND_IN_PEER_CHILD_PROCESS_H_
