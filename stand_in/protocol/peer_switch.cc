/*
 * Scans an argument list for the peer switch and turns its value into a host and a port.
 * FindPeerAddress splits the value at its last colon, then IsDottedIpv4 checks the left part and
 * ParseDecimal the right. IsDottedIpv4 uses ParseDecimal for its octets too.
 */
#include "stand_in/protocol/peer_switch.h"

#include <string_view>

#include "stand_in/common/json.h"

namespace stand_in {
namespace {

// A decimal number of 1 to `digits` digits, at most `max`.
bool ParseDecimal(std::string_view text, size_t digits, uint32_t max,
                  uint32_t* value) {
  // The length limit also keeps the sum below from overflowing: callers pass at most 5 digits, so
  // it stays within 99999.
  if (text.empty() || text.size() > digits) return false;
  uint32_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + static_cast<uint32_t>(c - '0');
  }
  if (result > max) return false;
  *value = result;
  return true;
}

bool IsDottedIpv4(std::string_view host) {
  for (int part = 0; part < 4; ++part) {
    const size_t dot = host.find('.');
    // A dot must end each of the first three parts but not the fourth: "127.0.1" fails at part 2,
    // "1.2.3.4.5" at part 3.
    if ((dot == std::string_view::npos) != (part == 3)) return false;
    uint32_t value = 0;
    if (!ParseDecimal(host.substr(0, dot), 3, 255, &value)) return false;
    host.remove_prefix(part == 3 ? host.size() : dot + 1);
  }
  return true;
}

}  // namespace

bool FindPeerAddress(const std::vector<std::string>& arguments,
                     std::optional<PeerAddress>* address, std::string* error) {
  static constexpr std::string_view kSwitch = "--peer=";
  address->reset();
  for (const std::string& argument : arguments) {
    if (argument.compare(0, kSwitch.size(), kSwitch) != 0) continue;
    const std::string_view value =
        std::string_view(argument).substr(kSwitch.size());
    // The last colon, so "::1:80" gives the host "::1", which the IPv4 check refuses.
    const size_t colon = value.rfind(':');
    uint32_t port = 0;
    if (colon == std::string_view::npos ||
        !IsDottedIpv4(value.substr(0, colon)) ||
        !ParseDecimal(value.substr(colon + 1), 5, 65535, &port) || port == 0) {
      *error = "malformed peer switch " + QuoteJson(argument) +
               "; expected --peer=HOST:PORT with an IPv4 HOST";
      return false;
    }
    *address = PeerAddress{std::string(value.substr(0, colon)),
                           static_cast<uint16_t>(port)};
    return true;
  }
  return true;
}

}  // namespace stand_in
