// Feeds any bytes to the readers of the peer that take what the host wrote:
// the whole input as a reply envelope and as a heartbeat file. Both must
// survive any bytes, and an envelope is described on one line.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "stand_in/peer/envelope.h"
#include "stand_in/peer/heartbeat_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Copies of exactly the input's size, so that every read past the end is
  // seen.
  const std::vector<uint8_t> bytes(data, data + size);
  const std::string described =
      stand_in::DescribeEnvelope(stand_in::ReadEnvelope(bytes));
  if (described.empty() || described.find('\n') != std::string::npos) {
    std::abort();
  }
  stand_in::HeartbeatContent content;
  stand_in::ReadHeartbeatLog(bytes.data(), bytes.size(), &content);
  return 0;
}
