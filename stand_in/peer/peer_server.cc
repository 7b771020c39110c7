#include "stand_in/peer/peer_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

namespace stand_in {
namespace {

std::string SystemError(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// Waits for `events` on `fd` until `deadline`, retrying after signals.
// Returns poll()'s result: 1 when ready, 0 on time-out, -1 on failure.
int PollOne(int fd, short events, Deadline deadline, short* revents) {
  pollfd entry = {fd, events, 0};
  for (;;) {
    const int ready = ::poll(&entry, 1, PollTimeout(deadline));
    if (ready < 0 && errno == EINTR) continue;
    *revents = entry.revents;
    return ready;
  }
}

}  // namespace

int PollTimeout(Deadline deadline) {
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  const auto millis =
      std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return millis > INT_MAX ? INT_MAX : static_cast<int>(millis);
}

// ---- LineConnection ---------------------------------------------------------

LineConnection::LineConnection(UniqueFd socket, size_t max_line_size)
    : socket_(std::move(socket)),
      max_line_size_(max_line_size),
      splitter_(max_line_size) {}

LineConnection::ReadResult LineConnection::ReadLine(Deadline deadline,
                                                    std::string* line,
                                                    std::string* error) {
  char chunk[64 * 1024];
  for (;;) {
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

    short revents = 0;
    const int ready = PollOne(socket_.get(), POLLIN, deadline, &revents);
    if (ready < 0) {
      *error = SystemError("poll");
      return ReadResult::kFailed;
    }
    if (ready == 0) return ReadResult::kTimedOut;
    const ssize_t got = ::recv(socket_.get(), chunk, sizeof(chunk), 0);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      *error = SystemError("recv");
      return ReadResult::kFailed;
    }
    if (got == 0) {
      ended_ = true;
      continue;
    }
    splitter_.Feed(
        std::string_view(chunk, static_cast<size_t>(got)),
        [this](std::string_view complete) { lines_.emplace_back(complete); },
        [this] { lines_.emplace_back(std::nullopt); });
  }
}

bool LineConnection::WriteLine(std::string_view line, Deadline deadline,
                               std::string* error) {
  while (!line.empty()) {
    short revents = 0;
    const int ready = PollOne(socket_.get(), POLLOUT, deadline, &revents);
    if (ready < 0) {
      *error = SystemError("poll");
      return false;
    }
    if (ready == 0) {
      *error = "timed out writing to the engine";
      return false;
    }
    const ssize_t sent = ::send(socket_.get(), line.data(), line.size(),
                                MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      *error = SystemError("send");
      return false;
    }
    line.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

// ---- PeerListener -----------------------------------------------------------

std::unique_ptr<PeerListener> PeerListener::Listen(std::string* error) {
  UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket) {
    *error = SystemError("socket");
    return nullptr;
  }
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address),
             sizeof(address)) != 0) {
    *error = SystemError("bind 127.0.0.1");
    return nullptr;
  }
  if (::listen(socket.get(), 1) != 0) {
    *error = SystemError("listen");
    return nullptr;
  }
  socklen_t size = sizeof(address);
  if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address),
                    &size) != 0) {
    *error = SystemError("getsockname");
    return nullptr;
  }
  return std::unique_ptr<PeerListener>(
      new PeerListener(std::move(socket), ntohs(address.sin_port)));
}

PeerListener::AcceptResult PeerListener::Accept(
    Deadline deadline, int watch_fd,
    std::unique_ptr<LineConnection>* connection, std::string* error) {
  for (;;) {
    pollfd entries[2] = {{socket_.get(), POLLIN, 0}, {watch_fd, POLLIN, 0}};
    const nfds_t count = watch_fd >= 0 ? 2 : 1;
    const int ready = ::poll(entries, count, PollTimeout(deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      *error = SystemError("poll");
      return AcceptResult::kFailed;
    }
    if (ready == 0) return AcceptResult::kTimedOut;
    if (entries[0].revents != 0) {
      UniqueFd accepted(
          ::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!accepted) {
        if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) {
          continue;
        }
        *error = SystemError("accept");
        return AcceptResult::kFailed;
      }
      *connection = std::make_unique<LineConnection>(std::move(accepted));
      return AcceptResult::kAccepted;
    }
    if (count == 2 && entries[1].revents != 0) {
      return AcceptResult::kInterrupted;
    }
  }
}

}  // namespace stand_in
