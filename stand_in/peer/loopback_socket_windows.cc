// LoopbackSocket on Windows: non-blocking Winsock sockets and select(). A
// wait that also watches a child process looks at the process between short
// slices of select().

#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "base/win32_handles.h"
#include "base/winsock.h"
#include "stand_in/peer/loopback_socket.h"

namespace stand_in {

// Keeps the Winsock socket in a separate struct, and each LoopbackSocket made here receives one
// whose socket is already non-blocking.
struct LoopbackSocket::Native {
  base::UniqueSocket socket;
};

namespace {

// How long one select() of a wait that watches a child may take.
constexpr auto kWatchSlice = std::chrono::milliseconds(50);

bool StartWinsock(std::string* error) {
  if (base::StartWinsock()) return true;
  *error = "WSAStartup failed";
  return false;
}

// Winsock wants the address and the port in network byte order, hence htonl and htons. Port 0
// makes bind() pick a free port.
sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// A socket no child process inherits.
base::UniqueSocket NewSocket() {
  // The flag works from creation on, so there is no moment in which a child started with inherited
  // handles could pick the socket up.
  return base::UniqueSocket(WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP,
                                       nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
}

bool MakeNonBlocking(SOCKET socket) {
  u_long non_blocking = 1;
  return ioctlsocket(socket, FIONBIO, &non_blocking) == 0;
}

// select() for reading or writing on `socket`, at most until `deadline`:
// 1 when ready, 0 on time-out, -1 on failure.
int SelectUntil(SOCKET socket, bool write, Deadline deadline) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(socket, &set);
  // select() reports some errors only through its third set. A hit there also counts as ready, so
  // the recv() or send() that follows is what brings the error to light.
  fd_set failed;
  FD_ZERO(&failed);
  FD_SET(socket, &failed);
  // A deadline that has passed gives 0, which turns select() into a poll: data already there is
  // still found.
  const int millis = MillisecondsLeft(deadline);
  timeval limit;
  // timeval takes seconds and microseconds: 2345 ms becomes 2 s and 345000 us.
  limit.tv_sec = millis / 1000;
  limit.tv_usec = (millis % 1000) * 1000;
  // Winsock ignores the first argument, which elsewhere is the highest descriptor plus one.
  const int ready = select(0, write ? nullptr : &set, write ? &set : nullptr,
                           &failed, &limit);
  if (ready == SOCKET_ERROR) return -1;
  return ready > 0 ? 1 : 0;
}

}  // namespace

std::unique_ptr<LoopbackSocket> LoopbackSocket::Listen(uint16_t* port,
                                                       std::string* error) {
  if (!StartWinsock(error)) return nullptr;
  base::UniqueSocket socket = NewSocket();
  if (!socket) {
    *error = base::WinsockErrorText("socket");
    return nullptr;
  }
  sockaddr_in address = Loopback(0);
  if (bind(socket.get(), reinterpret_cast<const sockaddr*>(&address),
           sizeof(address)) != 0) {
    *error = base::WinsockErrorText("bind 127.0.0.1");
    return nullptr;
  }
  // Non-blocking matters for a listener too: a connection reported by select() may be gone before
  // accept(), which would then block past the caller's deadline.
  if (listen(socket.get(), 1) != 0 || !MakeNonBlocking(socket.get())) {
    *error = base::WinsockErrorText("listen");
    return nullptr;
  }
  int size = sizeof(address);
  // bind() was given port 0, so the port really chosen has to be read back. `*port` is written
  // only once everything has succeeded.
  if (getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &size) !=
      0) {
    *error = base::WinsockErrorText("getsockname");
    return nullptr;
  }
  *port = ntohs(address.sin_port);
  return std::unique_ptr<LoopbackSocket>(new LoopbackSocket(
      std::unique_ptr<Native>(new Native{std::move(socket)})));
}

std::unique_ptr<LoopbackSocket> LoopbackSocket::Connect(uint16_t port,
                                                        std::string* error) {
  if (!StartWinsock(error)) return nullptr;
  base::UniqueSocket socket = NewSocket();
  const sockaddr_in address = Loopback(port);
  // connect() runs while the socket still blocks, so its outcome is known on return and no
  // separate wait for the connection is needed. Only then is the socket made non-blocking for the
  // deadline-bound waits.
  if (!socket ||
      connect(socket.get(), reinterpret_cast<const sockaddr*>(&address),
              sizeof(address)) != 0 ||
      !MakeNonBlocking(socket.get())) {
    *error = base::WinsockErrorText("connect");
    return nullptr;
  }
  return std::unique_ptr<LoopbackSocket>(new LoopbackSocket(
      std::unique_ptr<Native>(new Native{std::move(socket)})));
}

LoopbackSocket::LoopbackSocket(std::unique_ptr<Native> native)
    : native_(std::move(native)) {}

// Defined here because deleting a unique_ptr<Native> needs the complete type.
LoopbackSocket::~LoopbackSocket() = default;

// Without a child to watch, one select() covers the whole wait. With one, each pass selects for at
// most kWatchSlice and then looks at the process, so its end is noticed about 50 ms late at worst.
// `*error` is set only for kFailed.
LoopbackSocket::Wait LoopbackSocket::WaitReadable(Deadline deadline,
                                                  const base::Process* watch,
                                                  std::string* error) {
  const auto process = watch != nullptr ? watch->handle() : nullptr;
  for (;;) {
    // The smaller of the two keeps the last slice from passing the deadline: with 20 ms left,
    // select() gets 20 ms, not 50.
    const Deadline slice =
        process == nullptr
            ? deadline
            : std::min(deadline, Deadline(std::chrono::steady_clock::now() +
                                          kWatchSlice));
    const int ready = SelectUntil(native_->socket.get(), false, slice);
    if (ready < 0) {
      *error = base::WinsockErrorText("select");
      return Wait::kFailed;
    }
    // Readiness is tested before the process, so input that select() has seen wins over a child
    // that ended in the same slice.
    if (ready > 0) return Wait::kReady;
    // A time-out of 0 only asks whether the process has ended and does not wait.
    if (process != nullptr &&
        WaitForSingleObject(process, 0) == WAIT_OBJECT_0) {
      return Wait::kWatchEnded;
    }
    if (std::chrono::steady_clock::now() >= deadline) return Wait::kTimedOut;
  }
}

LoopbackSocket::Wait LoopbackSocket::WaitWritable(Deadline deadline,
                                                  std::string* error) {
  const int ready = SelectUntil(native_->socket.get(), true, deadline);
  if (ready < 0) {
    *error = base::WinsockErrorText("select");
    return Wait::kFailed;
  }
  // On a time-out `*error` stays as it was; the caller words that message itself.
  return ready == 0 ? Wait::kTimedOut : Wait::kReady;
}

std::unique_ptr<LoopbackSocket> LoopbackSocket::Accept(bool* retry,
                                                       std::string* error) {
  *retry = false;
  base::UniqueSocket accepted(accept(native_->socket.get(), nullptr, nullptr));
  if (!accepted) {
    const int failure = WSAGetLastError();
    // These failures concern one attempt, not the listener: nothing is pending any more, the
    // client reset its connection first, or the call was interrupted. `*retry` tells the caller to
    // wait again, and `*error` is left alone.
    if (failure == WSAEWOULDBLOCK || failure == WSAECONNRESET ||
        failure == WSAEINTR) {
      *retry = true;
    } else {
      *error = base::WinsockErrorText("accept");
    }
    return nullptr;
  }
  // Set both, whatever the accepted socket took over from the listener.
  SetHandleInformation(reinterpret_cast<HANDLE>(accepted.get()),
                       HANDLE_FLAG_INHERIT, 0);
  if (!MakeNonBlocking(accepted.get())) {
    *error = base::WinsockErrorText("ioctlsocket");
    return nullptr;
  }
  return std::unique_ptr<LoopbackSocket>(new LoopbackSocket(
      std::unique_ptr<Native>(new Native{std::move(accepted)})));
}

// Returns the bytes read, 0 when the other side has ended its sending, -1 when nothing is there
// yet and -2 on failure. The size is capped at 1 << 30 because recv() takes an int.
ptrdiff_t LoopbackSocket::Receive(char* buffer, size_t size,
                                  std::string* error) {
  const int got = recv(native_->socket.get(), buffer,
                       static_cast<int>(std::min<size_t>(size, 1 << 30)), 0);
  if (got >= 0) return got;
  if (WSAGetLastError() == WSAEWOULDBLOCK) return -1;
  *error = base::WinsockErrorText("recv");
  return -2;
}

// May take only part of the data, so the caller must go on from the returned count. A full send
// buffer gives 0, not -1 as in Receive, and a failure gives -2.
ptrdiff_t LoopbackSocket::Send(const char* data, size_t size,
                               std::string* error) {
  const int sent = send(native_->socket.get(), data,
                        static_cast<int>(std::min<size_t>(size, 1 << 30)), 0);
  if (sent >= 0) return sent;
  if (WSAGetLastError() == WSAEWOULDBLOCK) return 0;
  *error = base::WinsockErrorText("send");
  return -2;
}

// Ends only the sending direction: the other side reads what was sent and then the end, while
// Receive here still works.
void LoopbackSocket::ShutdownSend() {
  shutdown(native_->socket.get(), SD_SEND);
}

}  // namespace stand_in
