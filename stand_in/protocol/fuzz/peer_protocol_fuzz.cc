// Feeds any bytes through the peer protocol as both ends read it: the
// splitter, then every line as a peer command and as an engine line.
//
// Invariants, as the unit tests hold them:
//   - a split line holds no '\n' and respects the limit;
//   - the input fed in uneven chunks splits into the same lines (and the same
//     overlong reports) as fed whole;
//   - a refused line gets a one-line error;
//   - a line that reads writes back as one line that reads again and writes
//     the same line.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "stand_in/protocol/line_splitter.h"
#include "stand_in/protocol/peer_protocol.h"

namespace {

constexpr size_t kMaxLine = 4096;

struct Split {
  std::vector<std::string> lines;
  int overlong = 0;
};

void Check(bool holds) {
  if (!holds) std::abort();
}

// Feeds `input` in chunks of the sizes `step` produces.
template <typename Step>
Split SplitInChunks(std::string_view input, Step step) {
  stand_in::LineSplitter splitter(kMaxLine);
  Split split;
  size_t offset = 0;
  size_t size = 0;
  while (offset < input.size()) {
    size = step(size);
    const std::string_view chunk = input.substr(offset, size);
    splitter.Feed(
        chunk,
        [&split](std::string_view line) {
          Check(line.find('\n') == std::string_view::npos);
          Check(line.size() <= kMaxLine);
          split.lines.emplace_back(line);
        },
        [&split] { ++split.overlong; });
    offset += chunk.size();
  }
  return split;
}

template <typename Line, typename Read>
void CheckLine(const std::string& text, Read read) {
  Line line;
  std::string error;
  if (!read(text, &line, &error)) {
    Check(!error.empty() && error.find('\n') == std::string::npos);
    return;
  }
  const std::string written = stand_in::WriteLine(line);
  Check(!written.empty() && written.find('\n') == written.size() - 1);
  const std::string bare = written.substr(0, written.size() - 1);
  Line again;
  Check(read(bare, &again, &error));
  Check(stand_in::WriteLine(again) == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const Split uneven =
      SplitInChunks(input, [](size_t last) { return last * 3 % 257 + 1; });
  const Split whole =
      SplitInChunks(input, [&input](size_t) { return input.size(); });
  Check(uneven.lines == whole.lines && uneven.overlong == whole.overlong);

  for (const std::string& line : whole.lines) {
    CheckLine<stand_in::PeerCommand>(line, &stand_in::ReadPeerCommand);
    CheckLine<stand_in::EngineLine>(line, &stand_in::ReadEngineLine);
  }
  return 0;
}
