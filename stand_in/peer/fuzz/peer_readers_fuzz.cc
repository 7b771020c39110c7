// Feeds arbitrary bytes through every reader of the peer: each line as an
// engine line, the whole input as a reply envelope and as a heartbeat file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "stand_in/peer/engine_lines.h"
#include "stand_in/peer/envelope.h"
#include "stand_in/peer/heartbeat_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (!input.empty()) {
    const size_t end = input.find('\n');
    stand_in::EngineLine line;
    std::string error;
    stand_in::ParseEngineLine(input.substr(0, end), &line, &error);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  }
  // Copies of exactly the input's size, so that every read past the end is
  // seen.
  const std::vector<uint8_t> bytes(data, data + size);
  stand_in::DescribeEnvelope(stand_in::ReadEnvelope(bytes));
  stand_in::HeartbeatContent content;
  stand_in::ReadHeartbeatLog(bytes.data(), bytes.size(), &content);
  return 0;
}
