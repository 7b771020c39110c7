// The engine's switch that names its peer: an entrypoint argument
// "--peer=HOST:PORT" with HOST a dotted IPv4 address and PORT a decimal
// number from 1 to 65535. Platform neutral pure functions.

#ifndef STAND_IN_PROTOCOL_PEER_SWITCH_H_
#define STAND_IN_PROTOCOL_PEER_SWITCH_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace stand_in {

// Where the peer listens.
struct PeerAddress {
  std::string host;
  uint16_t port = 0;
};

// Looks for the first argument that starts with "--peer=". Sets `*address`
// to none when there is no such argument. False, with `*error` set to one
// line, when its value is malformed.
bool FindPeerAddress(const std::vector<std::string>& arguments,
                     std::optional<PeerAddress>* address, std::string* error);

}  // namespace stand_in

#endif  // STAND_IN_PROTOCOL_PEER_SWITCH_H_
