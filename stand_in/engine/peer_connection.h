// The engine's end of a loopback TCP connection to the peer that plays the
// Dart side: whole lines out, whole lines in.
//
// Lines are written from any thread, one at a time under a lock, each sent
// whole before the next one starts. Lines coming in are cut by a reader thread
// and handed, in order, to the handler given to StartReading, on that thread.
//
// Close ends the connection so that the peer reads everything written before
// it: it shuts the sending side (the peer then reads the rest and sees the
// end), waits a bounded time for the peer to close its side while still
// reading (so that nothing unread turns the close into a reset), then stops
// the reader and closes the socket. Lines read after Close began are dropped.

#ifndef STAND_IN_ENGINE_PEER_CONNECTION_H_
#define STAND_IN_ENGINE_PEER_CONNECTION_H_

#include <winsock2.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/win32_handles.h"

namespace stand_in {

class PeerConnection {
 public:
  // Called on the reader thread. Must not call Close.
  using LineHandler = std::function<void(std::string_view line)>;

  // How long Close waits for the peer to close its side.
  static constexpr std::chrono::milliseconds kCloseWait{3000};
  // How long one line may wait for the peer to make room; after that the
  // connection counts as broken.
  static constexpr std::chrono::milliseconds kWriteWait{30000};

  // Connects to `host` (dotted IPv4) at `port`. None, with `*error` set to
  // one line, when the connection cannot be made.
  static std::unique_ptr<PeerConnection> Connect(const std::string& host,
                                                 uint16_t port,
                                                 std::string* error);

  // Closes when not closed yet.
  ~PeerConnection();

  PeerConnection(const PeerConnection&) = delete;
  PeerConnection& operator=(const PeerConnection&) = delete;

  // Any thread. Sends `line` (which carries its own '\n') whole. False when
  // the connection is closing, closed or broken; the line is then lost.
  bool WriteLine(std::string_view line);

  // Starts the reader thread; `handler` receives each line. Once only.
  void StartReading(LineHandler handler);

  // REQUIRES: not called from the reader thread. See the file comment. Later
  // calls do nothing.
  void Close();

 private:
  PeerConnection(base::UniqueSocket socket,
                 base::UniqueKernelHandle socket_event,
                 base::UniqueKernelHandle stop_event);

  void ReadLoop(const LineHandler& handler);
  bool Closing();

  // The socket is non-blocking (it signals socket_event_); it is closed last.
  base::UniqueSocket socket_;
  const base::UniqueKernelHandle socket_event_;
  const base::UniqueKernelHandle stop_event_;

  std::mutex write_mutex_;
  bool write_closed_ = false;  // Guarded by write_mutex_.

  std::mutex state_mutex_;
  std::condition_variable reader_done_changed_;
  bool closing_ = false;      // Guarded by state_mutex_.
  bool reader_done_ = false;  // Guarded by state_mutex_.

  std::thread reader_;
};

}  // namespace stand_in

#endif  // STAND_IN_ENGINE_PEER_CONNECTION_H_
