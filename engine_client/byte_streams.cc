#include "engine_client/byte_streams.h"

#include <cstdio>
#include <cstring>

namespace flutter {

namespace {

void ReportInvalidRead() {
  std::fputs("Invalid read in StandardCodecByteStreamReader\n", stderr);
}

}  // namespace

ByteBufferStreamReader::ByteBufferStreamReader(const uint8_t* bytes,
                                               size_t size)
    : bytes_(bytes), size_(size) {}

uint8_t ByteBufferStreamReader::ReadByte() {
  if (location_ >= size_) {
    ReportInvalidRead();
    return 0;
  }
  return bytes_[location_++];
}

void ByteBufferStreamReader::ReadBytes(uint8_t* destination, size_t count) {
  if (location_ > size_ || count > size_ - location_) {
    ReportInvalidRead();
    return;
  }
  if (count == 0) return;
  std::memcpy(destination, bytes_ + location_, count);
  location_ += count;
}

void ByteBufferStreamReader::ReadAlignment(uint8_t alignment) {
  if (alignment == 0) return;
  const size_t mod = location_ % alignment;
  if (mod != 0) location_ += alignment - mod;
}

size_t ByteBufferStreamReader::RemainingBytes() const {
  return location_ < size_ ? size_ - location_ : 0;
}

const uint8_t* ByteBufferStreamReader::ReadInPlace(size_t count) {
  if (count > RemainingBytes()) return nullptr;
  const uint8_t* bytes = bytes_ + location_;
  location_ += count;
  return bytes;
}

ByteBufferStreamWriter::ByteBufferStreamWriter(std::vector<uint8_t>* buffer)
    : buffer_(buffer) {}

void ByteBufferStreamWriter::WriteByte(uint8_t byte) {
  buffer_->push_back(byte);
}

void ByteBufferStreamWriter::WriteBytes(const uint8_t* source, size_t count) {
  if (count == 0) return;
  buffer_->insert(buffer_->end(), source, source + count);
}

void ByteBufferStreamWriter::WriteAlignment(uint8_t alignment) {
  if (alignment == 0) return;
  const size_t mod = buffer_->size() % alignment;
  if (mod == 0) return;
  for (size_t i = mod; i < alignment; ++i) {
    WriteByte(0);
  }
}

}  // namespace flutter
