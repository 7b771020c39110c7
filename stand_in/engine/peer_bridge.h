// The engine's sink when a peer process plays the Dart side: the connection
// to the peer. The engine's lines go out through Write; the peer's lines are
// handed, as they arrive, to the engine's TakeLine, which reads and runs them.
//
// Owned by the engine, which it must not outlive. Write may be called from any
// thread; the peer's lines are taken on the connection's reader thread.

#ifndef STAND_IN_ENGINE_PEER_BRIDGE_H_
#define STAND_IN_ENGINE_PEER_BRIDGE_H_

#include <memory>
#include <string>
#include <utility>

#include "stand_in/engine/engine_sink.h"
#include "stand_in/engine/peer_connection.h"
#include "stand_in/protocol/peer_protocol.h"
#include "stand_in/protocol/peer_switch.h"

namespace stand_in {

class StandInEngine;

class PeerBridge : public EngineSink {
 public:
  // Connects to `address`. None, with `*error` set to one line, when the peer
  // cannot be reached. The peer's lines are not taken before StartReading.
  static std::unique_ptr<PeerBridge> Connect(const PeerAddress& address,
                                             std::string* error);

  // Closes the connection when not closed yet.
  ~PeerBridge() override = default;

  PeerBridge(const PeerBridge&) = delete;
  PeerBridge& operator=(const PeerBridge&) = delete;

  // Any thread. Sends one line of the engine; lost once the connection is
  // closed or broken.
  void Write(const EngineLine& line) override {
    connection_->WriteLine(WriteLine(line));
  }

  // Hands every line the peer sends from now on to `engine`. Once only.
  void StartReading(StandInEngine* engine);

  // REQUIRES: the platform thread, not a task the peer's lines started.
  // Sends everything written, then ends the connection
  // (PeerConnection::Close).
  void Close() { connection_->Close(); }

 private:
  explicit PeerBridge(std::unique_ptr<PeerConnection> connection)
      : connection_(std::move(connection)) {}

  const std::unique_ptr<PeerConnection> connection_;
};

}  // namespace stand_in

#endif  // STAND_IN_ENGINE_PEER_BRIDGE_H_
