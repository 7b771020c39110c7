// LoopbackSocket on POSIX: non-blocking sockets and poll(), which also waits
// on the watched child's process descriptor.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/posix_handles.h"
#include "stand_in/peer/loopback_socket.h"

namespace stand_in {

// Completed in this file only, so whatever creates or destroys a `Native` has to be defined here,
// the destructor of `LoopbackSocket` included.
struct LoopbackSocket::Native {
  base::UniqueFd fd;
};

namespace {

// Reads `errno`, so it must be called straight after the failing call, before another call can
// change it.
std::string SystemError(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// The address and port are stored in network byte order, hence `htonl` and `htons`.
sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// Setting both flags in `socket()` leaves no moment in which a child started by another thread
// could inherit the descriptor.
base::UniqueFd NewSocket() {
  return base::UniqueFd(
      ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
}

// poll() on `entries` until `deadline`, retrying after signals.
int PollUntil(pollfd* entries, nfds_t count, Deadline deadline) {
  for (;;) {
    // The time left is worked out anew on each pass, so repeated signals do not stretch the wait
    // beyond the deadline.
    const int ready = ::poll(entries, count, MillisecondsLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    return ready;
  }
}

}  // namespace

std::unique_ptr<LoopbackSocket> LoopbackSocket::Listen(uint16_t* port,
                                                       std::string* error) {
  base::UniqueFd fd = NewSocket();
  if (!fd) {
    *error = SystemError("socket");
    return nullptr;
  }
  // Port 0 asks the system to choose a free port.
  sockaddr_in address = Loopback(0);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address),
             sizeof(address)) != 0) {
    *error = SystemError("bind 127.0.0.1");
    return nullptr;
  }
  if (::listen(fd.get(), 1) != 0) {
    *error = SystemError("listen");
    return nullptr;
  }
  socklen_t size = sizeof(address);
  // Overwrites `address`, which still holds port 0, with the port that `bind` was given.
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &size) !=
      0) {
    *error = SystemError("getsockname");
    return nullptr;
  }
  *port = ntohs(address.sin_port);
  // `new` is written out because the constructor is private and `std::make_unique` could not call
  // it.
  return std::unique_ptr<LoopbackSocket>(
      new LoopbackSocket(std::unique_ptr<Native>(new Native{std::move(fd)})));
}

std::unique_ptr<LoopbackSocket> LoopbackSocket::Connect(uint16_t port,
                                                        std::string* error) {
  // Left blocking, unlike `NewSocket`, so that `connect` returns with the outcome and not with
  // `EINPROGRESS`.
  base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_in address = Loopback(port);
  if (!fd || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address),
                       sizeof(address)) != 0) {
    *error = SystemError("connect");
    return nullptr;
  }
  // From here on the socket must not block: `Receive` and `Send` rely on `EAGAIN` to report that
  // they would have to wait.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
  return std::unique_ptr<LoopbackSocket>(
      new LoopbackSocket(std::unique_ptr<Native>(new Native{std::move(fd)})));
}

LoopbackSocket::LoopbackSocket(std::unique_ptr<Native> native)
    : native_(std::move(native)) {}

LoopbackSocket::~LoopbackSocket() = default;

LoopbackSocket::Wait LoopbackSocket::WaitReadable(Deadline deadline,
                                                  const base::Process* watch,
                                                  std::string* error) {
  const int watch_fd = watch != nullptr ? watch->exit_descriptor() : -1;
  pollfd entries[2] = {{native_->fd.get(), POLLIN, 0}, {watch_fd, POLLIN, 0}};
  // Without a watched process only the first entry is passed, and the wait ends by the socket or
  // the deadline alone.
  const int ready = PollUntil(entries, watch_fd >= 0 ? 2 : 1, deadline);
  if (ready < 0) {
    *error = SystemError("poll");
    return Wait::kFailed;
  }
  if (ready == 0) return Wait::kTimedOut;
  // The socket is looked at before the process, so bytes a child sent just before it ended are
  // still read. Any event counts, `POLLHUP` and `POLLERR` too; the next `Receive` or `Accept` then
  // tells what happened.
  if (entries[0].revents != 0) return Wait::kReady;
  return Wait::kWatchEnded;
}

LoopbackSocket::Wait LoopbackSocket::WaitWritable(Deadline deadline,
                                                  std::string* error) {
  pollfd entry = {native_->fd.get(), POLLOUT, 0};
  const int ready = PollUntil(&entry, 1, deadline);
  if (ready < 0) {
    *error = SystemError("poll");
    return Wait::kFailed;
  }
  // An error event also gives `kReady`, and the following `Send` reports it.
  return ready == 0 ? Wait::kTimedOut : Wait::kReady;
}

std::unique_ptr<LoopbackSocket> LoopbackSocket::Accept(bool* retry,
                                                       std::string* error) {
  *retry = false;
  // On Linux an accepted socket does not take over the listener's flags, so both are asked for
  // again.
  base::UniqueFd accepted(::accept4(native_->fd.get(), nullptr, nullptr,
                                    SOCK_CLOEXEC | SOCK_NONBLOCK));
  if (!accepted) {
    // The connection can vanish between the wait and this call. These cases set `*retry` and leave
    // `*error` alone, and the caller should wait again.
    if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) {
      *retry = true;
    } else {
      *error = SystemError("accept");
    }
    return nullptr;
  }
  return std::unique_ptr<LoopbackSocket>(new LoopbackSocket(
      std::unique_ptr<Native>(new Native{std::move(accepted)})));
}

ptrdiff_t LoopbackSocket::Receive(char* buffer, size_t size,
                                  std::string* error) {
  for (;;) {
    const ssize_t got = ::recv(native_->fd.get(), buffer, size, 0);
    // 0 means the end of the stream only if `size` is above 0, since a read into an empty buffer
    // also gives 0.
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return -1;
    *error = SystemError("recv");
    return -2;
  }
}

ptrdiff_t LoopbackSocket::Send(const char* data, size_t size,
                               std::string* error) {
  for (;;) {
    const ssize_t sent = ::send(native_->fd.get(), data, size, MSG_NOSIGNAL);
    // May be less than `size`; the caller has to send the rest from `data + sent`.
    if (sent >= 0) return sent;
    if (errno == EINTR) continue;
    // No room is reported as 0 bytes sent, after which `WaitWritable` is the way to wait. A
    // connection closed by the other side gives `EPIPE` and ends in -2.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    *error = SystemError("send");
    return -2;
  }
}

// Closes one direction only, so `Receive` can still read what the other side sends.
void LoopbackSocket::ShutdownSend() { ::shutdown(native_->fd.get(), SHUT_WR); }

}  // namespace stand_in
