// The peer's end of the stand-in engine's connection: a TCP listener on the
// loopback address that takes exactly one connection, and that connection as
// whole lines in and out. Every wait ends at a deadline. Platform neutral,
// over LoopbackSocket.
//
// Single-threaded: each object is used by one thread at a time. A connection
// the engine has closed reports a failure on writing.

#ifndef STAND_IN_PEER_PEER_SERVER_H_
#define STAND_IN_PEER_PEER_SERVER_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/process.h"
#include "stand_in/peer/deadline.h"
#include "stand_in/peer/loopback_socket.h"
#include "stand_in/protocol/line_splitter.h"

namespace stand_in {

// One accepted connection carrying newline-delimited lines.
class LineConnection {
 public:
  // The longest line accepted by default; a longer one is dropped and
  // reported.
  static constexpr size_t kMaxLineSize = size_t{16} << 20;

  enum class ReadResult {
    kLine,      // `*line` holds the next line, without its '\n'
    kTimedOut,  // nothing complete arrived before the deadline
    kEnded,     // the other side closed the connection; no line is left
    kOverlong,  // a line longer than kMaxLineSize was dropped; reading
                // may go on
    kFailed,    // the socket failed; see `*error`
  };

  explicit LineConnection(std::unique_ptr<LoopbackSocket> socket,
                          size_t max_line_size = kMaxLineSize);

  LineConnection(const LineConnection&) = delete;
  LineConnection& operator=(const LineConnection&) = delete;

  // Returns the next line, waiting for it at most until `deadline`. Lines
  // already received are returned even after the other side has closed.
  ReadResult ReadLine(Deadline deadline, std::string* line, std::string* error);

  // Sends `line` whole (the caller ends it with '\n'), waiting at most until
  // `deadline` for room. False, with `*error` set, on a failure or time-out.
  bool WriteLine(std::string_view line, Deadline deadline, std::string* error);

 private:
  const std::unique_ptr<LoopbackSocket> socket_;
  const size_t max_line_size_;
  LineSplitter splitter_;
  // Complete lines not yet returned, in order; none marks a dropped overlong
  // line.
  std::deque<std::optional<std::string>> lines_;
  bool ended_ = false;  // the other side closed its sending side
};

// A listening socket on 127.0.0.1 with a port chosen by the system.
class PeerListener {
 public:
  enum class AcceptResult {
    kAccepted,
    kTimedOut,
    kInterrupted,  // the watched child ended first
    kFailed,
  };

  // None, with `*error` set to one line, when no socket can be made.
  static std::unique_ptr<PeerListener> Listen(std::string* error);

  PeerListener(const PeerListener&) = delete;
  PeerListener& operator=(const PeerListener&) = delete;

  uint16_t port() const { return port_; }

  // Waits until `deadline` for one connection. When `watch` (may be none)
  // ends before a connection arrives, returns kInterrupted.
  AcceptResult Accept(Deadline deadline, const base::Process* watch,
                      std::unique_ptr<LineConnection>* connection,
                      std::string* error);

 private:
  PeerListener(std::unique_ptr<LoopbackSocket> socket, uint16_t port)
      : socket_(std::move(socket)), port_(port) {}

  const std::unique_ptr<LoopbackSocket> socket_;
  const uint16_t port_;
};

}  // namespace stand_in

#endif  // STAND_IN_PEER_PEER_SERVER_H_
