// Test helper: a reader written to the four operations of
// flutter::ByteStreamReader alone (destructor, ReadByte, ReadBytes,
// ReadAlignment), over a message in memory. It cannot tell the codec how many
// bytes remain, and it counts its failed reads instead of printing them.

#ifndef ENGINE_CLIENT_TESTING_MINIMAL_READER_H_
#define ENGINE_CLIENT_TESTING_MINIMAL_READER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine_client/byte_streams.h"

namespace test {

class MinimalReader : public flutter::ByteStreamReader {
 public:
  // `bytes` must outlive the reader.
  explicit MinimalReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}

  uint8_t ReadByte() override {
    if (position_ >= bytes_.size()) {
      ++failed_reads;
      return 0;
    }
    return bytes_[position_++];
  }
  // Copies nothing and stays where it is when fewer than `count` remain.
  void ReadBytes(uint8_t* destination, size_t count) override {
    if (position_ > bytes_.size() || count > bytes_.size() - position_) {
      ++failed_reads;
      return;
    }
    if (count != 0) std::memcpy(destination, &bytes_[position_], count);
    position_ += count;
  }
  void ReadAlignment(uint8_t alignment) override {
    if (position_ % alignment != 0) {
      position_ += alignment - position_ % alignment;
    }
  }

  int failed_reads = 0;

 private:
  const std::vector<uint8_t>& bytes_;
  size_t position_ = 0;
};

}  // namespace test

#endif  // ENGINE_CLIENT_TESTING_MINIMAL_READER_H_
