/*
 * Copies message bytes while keeping absent and empty apart.
 */
#include "stand_in/protocol/optional_bytes.h"

namespace stand_in {
namespace {

constexpr uint8_t kNoBytes[1] = {0};

}  // namespace

OptionalBytes CopyBytes(const uint8_t* bytes, size_t size) {
  if (bytes == nullptr) return std::nullopt;
  return std::vector<uint8_t>(bytes, bytes + size);
}

const uint8_t* DataOf(const OptionalBytes& bytes) {
  if (!bytes) return nullptr;
  // An empty vector's data() may be null, which would read as absent.
  return bytes->empty() ? kNoBytes : bytes->data();
}

size_t SizeOf(const OptionalBytes& bytes) { return bytes ? bytes->size() : 0; }

}  // namespace stand_in
