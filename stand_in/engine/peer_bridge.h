// The engine's side of the peer protocol: the connection to the peer process
// that plays the Dart side, and the translation between its lines and the
// engine. The peer's sends and replies go to the engine's Dart side as they
// arrive; its other commands run on the platform thread; every line the engine
// has for the peer goes out through Write.
//
// Owned by the engine, which it must not outlive. Write may be called from any
// thread; the peer's lines are taken on the connection's reader thread.

#ifndef STAND_IN_ENGINE_PEER_BRIDGE_H_
#define STAND_IN_ENGINE_PEER_BRIDGE_H_

#include <memory>
#include <string>
#include <string_view>

#include "stand_in/engine/peer_connection.h"
#include "stand_in/protocol/peer_protocol.h"
#include "stand_in/protocol/peer_switch.h"

namespace stand_in {

class StandInEngine;

class PeerBridge {
 public:
  // Connects to `address`, says `hello` and starts taking the peer's lines
  // for `engine`. None, with `*error` set to one line, when the peer cannot
  // be reached.
  static std::unique_ptr<PeerBridge> Connect(const PeerAddress& address,
                                             const EngineHello& hello,
                                             StandInEngine* engine,
                                             std::string* error);

  // Closes the connection when not closed yet.
  ~PeerBridge() = default;

  PeerBridge(const PeerBridge&) = delete;
  PeerBridge& operator=(const PeerBridge&) = delete;

  // Any thread. Sends one line of the engine; lost once the connection is
  // closed or broken.
  template <typename Op>
  void Write(const Op& op) {
    connection_->WriteLine(WriteLine(op));
  }

  // REQUIRES: the platform thread, not a task of the bridge. Sends
  // everything written, then ends the connection (PeerConnection::Close).
  void Close() { connection_->Close(); }

 private:
  PeerBridge(std::unique_ptr<PeerConnection> connection, StandInEngine* engine)
      : connection_(std::move(connection)), engine_(engine) {}

  // The reader thread.
  void OnLine(std::string_view line);
  // The platform thread.
  void Run(const PeerCommand& command);
  void RunWindowMessage(const PeerWindowMessage& message);

  void WriteError(const PeerCommand& command, std::string_view problem);

  const std::unique_ptr<PeerConnection> connection_;
  StandInEngine* const engine_;
};

}  // namespace stand_in

#endif  // STAND_IN_ENGINE_PEER_BRIDGE_H_
