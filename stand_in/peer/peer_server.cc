/*
 * Turns the byte stream of a LoopbackSocket into whole lines and back, and accepts the connection
 * that carries them. Received bytes go through the splitter into a queue, from which ReadLine
 * hands out one entry per call before it touches the socket again. PeerListener waits for a
 * client, optionally watching a child process, and wraps the accepted socket in a LineConnection.
 * Each call loops over wait and transfer against one fixed deadline, since a ready socket may
 * still yield nothing.
 */
#include "stand_in/peer/peer_server.h"

#include <utility>

namespace stand_in {

// ---- LineConnection ---------------------------------------------------------

LineConnection::LineConnection(std::unique_ptr<LoopbackSocket> socket,
                               size_t max_line_size)
    : socket_(std::move(socket)),
      max_line_size_(max_line_size),
      splitter_(max_line_size) {}

LineConnection::ReadResult LineConnection::ReadLine(Deadline deadline,
                                                    std::string* line,
                                                    std::string* error) {
  char chunk[64 * 1024];
  for (;;) {
    // The queue comes before both the end mark and the socket: one chunk can hold many lines, and
    // those must be returned even after the other side has closed or the deadline has passed.
    if (!lines_.empty()) {
      std::optional<std::string> next = std::move(lines_.front());
      lines_.pop_front();
      if (!next) {
        *error = "the engine sent a line longer than " +
                 std::to_string(max_line_size_) + " bytes";
        return ReadResult::kOverlong;
      }
      *line = std::move(*next);
      return ReadResult::kLine;
    }
    if (ended_) return ReadResult::kEnded;

    switch (socket_->WaitReadable(deadline, nullptr, error)) {
      // This break leaves only the switch; the read follows below.
      case LoopbackSocket::Wait::kReady:
        break;
      case LoopbackSocket::Wait::kTimedOut:
        return ReadResult::kTimedOut;
      // Cannot occur here, as no process is passed to watch.
      case LoopbackSocket::Wait::kWatchEnded:
      case LoopbackSocket::Wait::kFailed:
        return ReadResult::kFailed;
    }
    const ptrdiff_t got = socket_->Receive(chunk, sizeof(chunk), error);
    if (got == -2) return ReadResult::kFailed;
    if (got == -1) continue;
    if (got == 0) {
      // The queue is empty at this point, so the next pass returns kEnded, as does each later
      // call. An unfinished last line is not reported.
      ended_ = true;
      continue;
    }
    // Each line is copied into the queue because the next read overwrites `chunk`. An overlong
    // line queues an empty optional, which keeps its place among the others.
    splitter_.Feed(
        std::string_view(chunk, static_cast<size_t>(got)),
        [this](std::string_view complete) { lines_.emplace_back(complete); },
        [this] { lines_.emplace_back(std::nullopt); });
  }
}

bool LineConnection::WriteLine(std::string_view line, Deadline deadline,
                               std::string* error) {
  // Send may take part of the line or nothing, so the rest goes round again. After a false return
  // the beginning of the line may already have been sent.
  while (!line.empty()) {
    switch (socket_->WaitWritable(deadline, error)) {
      case LoopbackSocket::Wait::kReady:
        break;
      case LoopbackSocket::Wait::kTimedOut:
        *error = "timed out writing to the engine";
        return false;
      case LoopbackSocket::Wait::kWatchEnded:
      case LoopbackSocket::Wait::kFailed:
        return false;
    }
    const ptrdiff_t sent = socket_->Send(line.data(), line.size(), error);
    if (sent < 0) return false;
    line.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

// ---- PeerListener -----------------------------------------------------------

std::unique_ptr<PeerListener> PeerListener::Listen(std::string* error) {
  uint16_t port = 0;
  std::unique_ptr<LoopbackSocket> socket = LoopbackSocket::Listen(&port, error);
  if (!socket) return nullptr;
  return std::unique_ptr<PeerListener>(
      new PeerListener(std::move(socket), port));
}

PeerListener::AcceptResult PeerListener::Accept(
    Deadline deadline, const base::Process* watch,
    std::unique_ptr<LineConnection>* connection, std::string* error) {
  for (;;) {
    switch (socket_->WaitReadable(deadline, watch, error)) {
      case LoopbackSocket::Wait::kReady:
        break;
      case LoopbackSocket::Wait::kTimedOut:
        return AcceptResult::kTimedOut;
      case LoopbackSocket::Wait::kWatchEnded:
        return AcceptResult::kInterrupted;
      case LoopbackSocket::Wait::kFailed:
        return AcceptResult::kFailed;
    }
    bool retry = false;
    std::unique_ptr<LoopbackSocket> accepted = socket_->Accept(&retry, error);
    if (accepted) {
      *connection = std::make_unique<LineConnection>(std::move(accepted));
      return AcceptResult::kAccepted;
    }
    // A retry goes back to waiting with the same deadline, so a client that vanished early does
    // not end the wait.
    if (!retry) return AcceptResult::kFailed;
  }
}

}  // namespace stand_in
