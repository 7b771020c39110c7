/*
 * Builds a bridge only around a connection that was made, so connection_ is not null in its
 * methods.
 */
#include "stand_in/engine/peer_bridge.h"

#include <string_view>

#include "stand_in/engine/stand_in_engine.h"

namespace stand_in {

std::unique_ptr<PeerBridge> PeerBridge::Connect(const PeerAddress& address,
                                                std::string* error) {
  std::unique_ptr<PeerConnection> connection =
      PeerConnection::Connect(address.host, address.port, error);
  if (!connection) return nullptr;
  return std::unique_ptr<PeerBridge>(new PeerBridge(std::move(connection)));
}

void PeerBridge::StartReading(StandInEngine* engine) {
  // The reader thread keeps this raw pointer, so the engine must live until Close has joined that
  // thread.
  connection_->StartReading(
      [engine](std::string_view line) { engine->TakeLine(line); });
}

}  // namespace stand_in
