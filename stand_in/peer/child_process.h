// A child process started by the peer (velmo.exe, under Wine on Linux, or a
// helper program such as the screenshot tool), with waits that end at a
// deadline. One implementation per platform: child_process_posix.cc
// (posix_spawn, a process descriptor) and child_process_windows.cc
// (CreateProcessW).
//
// The child inherits this process's environment and current directory; its
// standard input is the null device and its standard output goes to this
// process's standard error stream, so that the peer's own output stays a
// clean transcript. A child still running when its object ends is killed and
// waited for. Single-threaded.

#ifndef STAND_IN_PEER_CHILD_PROCESS_H_
#define STAND_IN_PEER_CHILD_PROCESS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "stand_in/peer/deadline.h"

namespace stand_in {

class ChildProcess {
 public:
  // Starts `argv[0]` (looked up in PATH when it holds no path separator)
  // with the arguments `argv`. None, with `*error` set to one line, when it
  // cannot be started.
  static std::unique_ptr<ChildProcess> Start(
      const std::vector<std::string>& argv, std::string* error);

  ~ChildProcess();

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int64_t pid() const;

  // What the system signals when the child ends, for the waits of
  // loopback_socket_*.cc: a process descriptor (-1 when the system offers
  // none) on POSIX, the process handle on Windows.
  intptr_t exit_signal() const;

  // Waits until the child has ended or `deadline` has passed; true when it
  // has ended (and is reaped).
  bool Wait(Deadline deadline);

  // Ends the child at once, unless it has ended, and reaps it.
  void Kill();

  bool ended() const { return ended_; }
  // REQUIRES: ended(). The exit code, or -1 when the child was killed (by a
  // signal on POSIX, by Kill on Windows).
  int exit_code() const;
  // REQUIRES: ended(). "exit code N", or how it was killed.
  std::string DescribeEnd() const;

 private:
  struct Native;  // the platform's process record

  explicit ChildProcess(std::unique_ptr<Native> native);

  // Reaps the child when it has ended; true when it has.
  bool Reap(bool block);

  const std::unique_ptr<Native> native_;
  bool ended_ = false;
};

// Runs `argv` to its end, at most until `deadline` (then kills it). True when
// it ended with exit code 0; otherwise `*error` says why.
bool RunToEnd(const std::vector<std::string>& argv, Deadline deadline,
              std::string* error);

// The full path of the program `name` found in PATH, or empty.
std::string FindInPath(const std::string& name);

}  // namespace stand_in

#endif  // STAND_IN_PEER_CHILD_PROCESS_H_
