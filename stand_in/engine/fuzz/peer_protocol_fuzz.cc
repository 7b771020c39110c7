// Feeds arbitrary bytes through the engine's peer line reader: the splitter
// (with a small line limit, in uneven chunks) and the command parser for
// every line, and the app-name reader over the same bytes.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "stand_in/engine/peer_protocol.h"
#include "stand_in/engine/reply_apps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  stand_in::LineSplitter splitter(4096);
  size_t offset = 0;
  size_t step = 1;
  while (offset < input.size()) {
    const std::string_view chunk = input.substr(offset, step);
    splitter.Feed(
        chunk,
        [](std::string_view line) {
          stand_in::PeerCommand command;
          std::string error;
          stand_in::ParsePeerCommand(line, &command, &error);
        },
        [] {});
    offset += chunk.size();
    step = step * 3 % 257 + 1;
  }
  std::set<std::string> names;
  stand_in::CollectAppNames(data, size, &names);
  return 0;
}
