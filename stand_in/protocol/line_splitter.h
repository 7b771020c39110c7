// Cuts a byte stream into the lines of the peer protocol at '\n'. Memory is
// bounded by the longest line accepted: a line longer than `max_line_size`
// bytes is reported once and its bytes are dropped up to its '\n'. Platform
// neutral; not synchronised.

#ifndef STAND_IN_PROTOCOL_LINE_SPLITTER_H_
#define STAND_IN_PROTOCOL_LINE_SPLITTER_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace stand_in {

class LineSplitter {
 public:
  using LineHandler = std::function<void(std::string_view line)>;
  using OverlongHandler = std::function<void()>;

  static constexpr size_t kDefaultMaxLineSize = size_t{64} << 20;

  explicit LineSplitter(size_t max_line_size = kDefaultMaxLineSize)
      : max_line_size_(max_line_size) {}

  // Calls `on_line` with each line completed by `chunk` ('\n' removed), and
  // `on_overlong` once for each line that grows past the limit. The views are
  // valid for the call only.
  void Feed(std::string_view chunk, const LineHandler& on_line,
            const OverlongHandler& on_overlong);

 private:
  const size_t max_line_size_;
  std::string partial_;      // the start of the current line
  bool discarding_ = false;  // the current line is overlong
};

}  // namespace stand_in

#endif  // STAND_IN_PROTOCOL_LINE_SPLITTER_H_
