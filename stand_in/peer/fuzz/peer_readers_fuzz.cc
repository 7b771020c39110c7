// Feeds any bytes to the reader of the peer that takes what the host wrote:
// the whole input as a reply envelope, which must survive any bytes and be
// described on one line. (The peer reads the host's heartbeat files with the
// runtime's own reader, which fuzz_heartbeat_log covers.)

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "stand_in/peer/envelope.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input's size, so that every read past the end is
  // seen.
  const std::vector<uint8_t> bytes(data, data + size);
  const std::string described =
      stand_in::DescribeEnvelope(stand_in::ReadEnvelope(bytes));
  if (described.empty() || described.find('\n') != std::string::npos) {
    std::abort();
  }
  return 0;
}
