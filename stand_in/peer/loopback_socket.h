// A TCP socket of the loopback address 127.0.0.1 with the few operations the
// peer needs, each wait ending at a deadline. One implementation per
// platform: loopback_socket_posix.cc (poll) and loopback_socket_windows.cc
// (Winsock). The sockets are not inherited by child processes, and a write
// to a connection the other side has closed fails instead of raising
// SIGPIPE. Single-threaded: each socket is used by one thread at a time.

#ifndef STAND_IN_PEER_LOOPBACK_SOCKET_H_
#define STAND_IN_PEER_LOOPBACK_SOCKET_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/process.h"
#include "stand_in/peer/deadline.h"

namespace stand_in {

class LoopbackSocket {
 public:
  // A listening socket on a port the system chooses, which `*port` receives.
  // None, with `*error` set to one line, when it cannot be made.
  static std::unique_ptr<LoopbackSocket> Listen(uint16_t* port,
                                                std::string* error);
  // A socket connected to `port`, as the engine's end connects.
  static std::unique_ptr<LoopbackSocket> Connect(uint16_t port,
                                                 std::string* error);

  ~LoopbackSocket();

  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  enum class Wait { kReady, kTimedOut, kWatchEnded, kFailed };

  // Waits until the socket can be read (a listening one: accepted from),
  // `watch` (may be none) has ended, or `deadline` has passed.
  Wait WaitReadable(Deadline deadline, const base::Process* watch,
                    std::string* error);
  // Waits until the socket can take more bytes.
  Wait WaitWritable(Deadline deadline, std::string* error);

  // REQUIRES: a listening socket. The connection waiting to be taken; none
  // with `*retry` set when it went away meanwhile, none with `*error` set on
  // a failure.
  std::unique_ptr<LoopbackSocket> Accept(bool* retry, std::string* error);

  // Without waiting: the bytes read (> 0), 0 at the end of the stream, -1
  // when none are there yet, -2 on a failure (`*error` set).
  ptrdiff_t Receive(char* buffer, size_t size, std::string* error);
  // Without waiting: the bytes sent (>= 0; 0 when there is no room yet), -2
  // on a failure (`*error` set).
  ptrdiff_t Send(const char* data, size_t size, std::string* error);

  // Ends the sending side: the other side reads the end of the stream.
  void ShutdownSend();

 private:
  struct Native;  // the platform's socket

  explicit LoopbackSocket(std::unique_ptr<Native> native);

  const std::unique_ptr<Native> native_;
};

}  // namespace stand_in

#endif  // STAND_IN_PEER_LOOPBACK_SOCKET_H_
