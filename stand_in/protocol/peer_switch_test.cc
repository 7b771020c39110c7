/*
 * Checks FindPeerAddress against a table of argument lists, each with the expected result, host
 * and port. The rows cover lists without the switch, accepted values up to the highest octets and
 * port, and values refused for their host or port. One loop runs every row through the same
 * expectations.
 */
#include "stand_in/protocol/peer_switch.h"

#include <optional>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace stand_in {
namespace {

using ::testing::HasSubstr;

TEST(PeerAddressTest, FindsTheFirstPeerSwitch) {
  // The "other arguments" row has near misses, such as the prefix in the middle of an argument. In
  // "first wins" the second switch is malformed, yet the result is good because the search stops
  // at the first.
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    bool ok;
    const char* host;  // none: no switch
    uint16_t port;
  } kCases[] = {
      {"none", {}, true, nullptr, 0},
      {"other arguments",
       {"--peer", "peer=1", "x--peer=1.2.3.4:5"},
       true,
       nullptr,
       0},
      {"plain", {"a", "--peer=127.0.0.1:4711"}, true, "127.0.0.1", 4711},
      {"first wins", {"--peer=10.0.0.1:1", "--peer=bad"}, true, "10.0.0.1", 1},
      {"highest port",
       {"--peer=255.255.255.255:65535"},
       true,
       "255.255.255.255",
       65535},
      {"port zero", {"--peer=127.0.0.1:0"}, false, nullptr, 0},
      {"port too big", {"--peer=127.0.0.1:65536"}, false, nullptr, 0},
      {"signed port", {"--peer=127.0.0.1:+80"}, false, nullptr, 0},
      {"no port", {"--peer=127.0.0.1"}, false, nullptr, 0},
      {"empty port", {"--peer=127.0.0.1:"}, false, nullptr, 0},
      {"host name", {"--peer=localhost:80"}, false, nullptr, 0},
      {"short host", {"--peer=127.0.1:80"}, false, nullptr, 0},
      {"long host", {"--peer=1.2.3.4.5:80"}, false, nullptr, 0},
      {"octet too big", {"--peer=256.0.0.1:80"}, false, nullptr, 0},
      {"empty octet", {"--peer=1..2.3:80"}, false, nullptr, 0},
      {"IPv6", {"--peer=::1:80"}, false, nullptr, 0},
      {"empty", {"--peer="}, false, nullptr, 0},
  };
  for (const auto& test : kCases) {
    // Names the row in a failure, since all rows fail at the same source lines.
    SCOPED_TRACE(test.name);
    std::optional<PeerAddress> address;
    std::string error;
    EXPECT_EQ(FindPeerAddress(test.arguments, &address, &error), test.ok);
    if (!test.ok) {
      EXPECT_THAT(error, HasSubstr("malformed peer switch"));
      continue;
    }
    // An assertion, so that a row with a null host never reaches the string comparison below.
    ASSERT_EQ(address.has_value(), test.host != nullptr);
    if (address) {
      EXPECT_EQ(address->host, test.host);
      EXPECT_EQ(address->port, test.port);
    }
  }
}

}  // namespace
}  // namespace stand_in
