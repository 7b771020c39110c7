// Test helper: a writer written to the four operations of ByteStreamWriter
// alone (destructor, WriteByte, WriteBytes, WriteAlignment), appending to a
// vector: a writer that is not the library's own.

#ifndef ENGINE_CLIENT_TESTING_MINIMAL_WRITER_H_
#define ENGINE_CLIENT_TESTING_MINIMAL_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine_client/byte_streams.h"

namespace test {

class MinimalWriter : public flutter::ByteStreamWriter {
 public:
  // `bytes` must outlive the writer.
  explicit MinimalWriter(std::vector<uint8_t>* bytes) : bytes_(bytes) {}

  void WriteByte(uint8_t byte) override { bytes_->push_back(byte); }
  void WriteBytes(const uint8_t* source, size_t count) override {
    bytes_->insert(bytes_->end(), source, source + count);
  }
  void WriteAlignment(uint8_t alignment) override {
    while (alignment > 1 && bytes_->size() % alignment != 0) WriteByte(0);
  }

 private:
  std::vector<uint8_t>* const bytes_;
};

}  // namespace test

#endif  // ENGINE_CLIENT_TESTING_MINIMAL_WRITER_H_
