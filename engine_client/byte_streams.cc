#include "engine_client/byte_streams.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace flutter {

void ByteBufferStreamReader::ReportInvalidRead() {
  std::fputs("Invalid read in StandardCodecByteStreamReader\n", stderr);
}

namespace internal {

void WriteWindow::Bytes(std::vector<uint8_t>* out, const uint8_t* source,
                        size_t count) {
  if (count <= kMaxWindow) {
    std::memcpy(Claim(out, count), source, count);
    span_.cursor += count;
    return;
  }
  // Appended without zeroing it first.
  out->resize(Position());
  out->insert(out->end(), source, source + count);
  span_.start = out->data();
  span_.cursor = span_.limit = span_.start + out->size();
}

// Opens a window of at least `count` bytes, of up to kMaxWindow bytes within
// the vector's capacity when it has room, else of the next window size
// (doubling from 64 bytes to kMaxWindow), the vector growing geometrically.
void WriteWindow::Grow(std::vector<uint8_t>* out, size_t count) {
  const size_t used = Position();
  const size_t room = out->capacity() - used;
  size_t window;
  if (room >= count) {
    window = std::min(room, std::max(count, kMaxWindow));
  } else {
    window = std::max(count, window_);
    window_ = std::min(window_ * 2, kMaxWindow);
  }
  out->resize(used + window);
  span_.start = out->data();
  span_.cursor = span_.start + used;
  span_.limit = span_.cursor + window;
}

}  // namespace internal

}  // namespace flutter
