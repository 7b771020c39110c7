/*
 * Makes the connection while the socket still blocks, then ties the socket to an event, after
 * which sends and receives return at once. Writers share write_mutex_, while one reader thread
 * waits for data or the stop event, cuts the bytes into lines and hands them on. The handler may
 * itself call WriteLine, since no lock is held while it runs. Close sets its flag first, ends the
 * sending side, and resets the socket only after the reader has been joined.
 */
#include "stand_in/engine/peer_connection.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "base/boundary.h"
#include "base/winsock.h"
#include "stand_in/protocol/line_splitter.h"
#include "stand_in/protocol/peer_protocol.h"

namespace stand_in {
namespace {

// Waits until `socket` can take more bytes; false on a failure or time-out.
bool WaitWritable(SOCKET socket, std::chrono::milliseconds wait) {
  fd_set writable;
  FD_ZERO(&writable);
  FD_SET(socket, &writable);
  fd_set failed;
  FD_ZERO(&failed);
  FD_SET(socket, &failed);
  timeval limit;
  // Splits the wait into whole seconds and the rest in microseconds: 1500 ms becomes 1 and 500000.
  limit.tv_sec = static_cast<long>(wait.count() / 1000);
  limit.tv_usec = static_cast<long>((wait.count() % 1000) * 1000);
  // A socket that is only in `failed` also makes select return more than 0, so the writable set
  // has to be checked as well.
  return select(0, nullptr, &writable, &failed, &limit) > 0 &&
         FD_ISSET(socket, &writable);
}

}  // namespace

std::unique_ptr<PeerConnection> PeerConnection::Connect(const std::string& host,
                                                        uint16_t port,
                                                        std::string* error) {
  if (!base::StartWinsock()) {
    *error = base::WinsockErrorText("WSAStartup");
    return nullptr;
  }
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
    *error = "not an IPv4 address: " + host;
    return nullptr;
  }
  base::UniqueSocket socket(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (!socket) {
    *error = base::WinsockErrorText("socket");
    return nullptr;
  }
  // The socket still blocks here, so the outcome is known when the call returns.
  if (connect(socket.get(), reinterpret_cast<const sockaddr*>(&address),
              sizeof(address)) != 0) {
    *error = base::WinsockErrorText("connect");
    return nullptr;
  }
  // Lines are small and answer each other: send each at once.
  const BOOL no_delay = TRUE;
  setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY,
             reinterpret_cast<const char*>(&no_delay), sizeof(no_delay));

  base::UniqueKernelHandle socket_event(WSACreateEvent());
  base::UniqueKernelHandle stop_event(
      CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!socket_event || !stop_event) {  // WSA_INVALID_EVENT is null
    *error = "cannot create the connection's events";
    return nullptr;
  }
  // From here on the socket is non-blocking.
  if (WSAEventSelect(socket.get(), socket_event.get(), FD_READ | FD_CLOSE) !=
      0) {
    *error = base::WinsockErrorText("WSAEventSelect");
    return nullptr;
  }
  return std::unique_ptr<PeerConnection>(new PeerConnection(
      std::move(socket), std::move(socket_event), std::move(stop_event)));
}

PeerConnection::PeerConnection(base::UniqueSocket socket,
                               base::UniqueKernelHandle socket_event,
                               base::UniqueKernelHandle stop_event)
    : socket_(std::move(socket)),
      socket_event_(std::move(socket_event)),
      stop_event_(std::move(stop_event)) {}

PeerConnection::~PeerConnection() { Close(); }

bool PeerConnection::WriteLine(std::string_view line) {
  std::lock_guard<std::mutex> lock(write_mutex_);
  if (write_closed_) return false;
  while (!line.empty()) {
    // send takes an int length, so a longer line goes out in pieces of at most 1 GiB.
    const int chunk =
        static_cast<int>(std::min<size_t>(line.size(), size_t{1} << 30));
    const int sent = send(socket_.get(), line.data(), chunk, 0);
    if (sent > 0) {
      line.remove_prefix(static_cast<size_t>(sent));
      continue;
    }
    // A full send buffer is no failure: the loop tries again once there is room. The limit applies
    // to each wait, and write_mutex_ stays held meanwhile, so other writers and Close wait too.
    if (sent == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK &&
        WaitWritable(socket_.get(), kWriteWait)) {
      continue;
    }
    std::fprintf(stderr, "stand-in engine: %s; the peer connection is lost\n",
                 base::WinsockErrorText("send").c_str());
    // Part of the line may be out already. Refusing later lines keeps them from being joined to
    // that fragment.
    write_closed_ = true;
    return false;
  }
  return true;
}

void PeerConnection::StartReading(LineHandler handler) {
  reader_ = std::thread([this, handler = std::move(handler)] {
    base::GuardedRun([&] { ReadLoop(handler); },
                     "stand-in engine: peer reader");
    std::lock_guard<std::mutex> lock(state_mutex_);
    reader_done_ = true;
    reader_done_changed_.notify_all();
  });
}

void PeerConnection::Close() {
  {
    // Set before anything else, so that on_line drops lines from now on and a second call, such as
    // the destructor's, returns at once.
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (closing_) return;
    closing_ = true;
  }
  {
    // Waits for a line in progress; everything written is now queued ahead
    // of the end of the stream.
    std::lock_guard<std::mutex> lock(write_mutex_);
    write_closed_ = true;
    shutdown(socket_.get(), SD_SEND);
  }
  // Without StartReading there is no thread to wait for, and the socket is closed straight away.
  if (reader_.joinable()) {
    {
      std::unique_lock<std::mutex> lock(state_mutex_);
      reader_done_changed_.wait_for(lock, kCloseWait,
                                    [this] { return reader_done_; });
    }
    // Needed when the wait timed out; if the reader is already done, it changes nothing.
    SetEvent(stop_event_.get());
    reader_.join();
  }
  socket_.reset();
}

bool PeerConnection::Closing() {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return closing_;
}

void PeerConnection::ReadLoop(const LineHandler& handler) {
  LineSplitter splitter;
  const LineSplitter::LineHandler on_line = [this,
                                             &handler](std::string_view line) {
    // Checked for each line, because one read can hold several and Close may begin between two of
    // them.
    if (!Closing()) handler(line);
  };
  const LineSplitter::OverlongHandler on_overlong = [this] {
    if (Closing()) return;
    // The qualified name picks the protocol's function that turns a message into text; inside the
    // class the plain name means the member.
    WriteLine(stand_in::WriteLine(EngineError{
        "line longer than " +
        std::to_string(LineSplitter::kDefaultMaxLineSize) + " bytes dropped"}));
  };
  std::string buffer(size_t{64} << 10, '\0');
  // The stop event comes first, so that a peer that never stops sending
  // cannot keep the reader from seeing it.
  const HANDLE events[2] = {stop_event_.get(), socket_event_.get()};
  for (;;) {
    const DWORD woken = WaitForMultipleObjects(2, events, FALSE, INFINITE);
    if (woken != WAIT_OBJECT_0 + 1) return;  // stopped, or the wait failed
    WSANETWORKEVENTS network_events;
    // Also resets the event, which stays signalled otherwise. Doing so before the reads means that
    // data arriving during them signals it anew.
    WSAEnumNetworkEvents(socket_.get(), socket_event_.get(), &network_events);
    // Reads everything there is: the event is signalled again only for data
    // that comes after an empty read.
    for (;;) {
      const int received = recv(socket_.get(), buffer.data(),
                                static_cast<int>(buffer.size()), 0);
      if (received > 0) {
        splitter.Feed(std::string_view(buffer.data(), received), on_line,
                      on_overlong);
        continue;
      }
      if (received == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
        break;
      }
      return;  // the peer closed its side, or the connection broke
    }
  }
}

}  // namespace stand_in
