/*
 * Splits each chunk at '\n' and keeps an unfinished tail in partial_ until later chunks complete
 * it or it outgrows the limit.
 */
#include "stand_in/protocol/line_splitter.h"

#include <utility>

namespace stand_in {

void LineSplitter::Feed(std::string_view chunk, const LineHandler& on_line,
                        const OverlongHandler& on_overlong) {
  while (!chunk.empty()) {
    const size_t end = chunk.find('\n');
    const std::string_view piece = chunk.substr(0, end);
    const bool complete = end != std::string_view::npos;
    chunk.remove_prefix(complete ? end + 1 : chunk.size());

    // Checked before appending, so partial_ stays within the limit: at limit 4, "ab" held plus
    // "cde" makes 5.
    if (!discarding_ && partial_.size() + piece.size() > max_line_size_) {
      partial_.clear();
      partial_.shrink_to_fit();
      discarding_ = true;
      on_overlong();
    }
    if (discarding_) {
      if (complete) discarding_ = false;
      continue;
    }
    if (!complete) {
      partial_.append(piece);
      continue;
    }
    if (partial_.empty()) {
      // A line within one chunk is passed on uncopied.
      on_line(piece);
    } else {
      partial_.append(piece);
      std::string line = std::move(partial_);
      partial_.clear();
      on_line(line);
    }
  }
}

}  // namespace stand_in
