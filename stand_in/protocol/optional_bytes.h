// Message bytes as they crossed the engine's interface: none for an absent
// pointer, which is different from a present pointer with zero bytes.
// Platform neutral.

#ifndef STAND_IN_PROTOCOL_OPTIONAL_BYTES_H_
#define STAND_IN_PROTOCOL_OPTIONAL_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace stand_in {

using OptionalBytes = std::optional<std::vector<uint8_t>>;

// One copy of `size` bytes at `bytes`; none for an absent pointer.
OptionalBytes CopyBytes(const uint8_t* bytes, size_t size);

// The pointer and count to hand on: an absent pointer for absent bytes, a
// present one (to no bytes) for an empty message.
const uint8_t* DataOf(const OptionalBytes& bytes);
size_t SizeOf(const OptionalBytes& bytes);

}  // namespace stand_in

#endif  // STAND_IN_PROTOCOL_OPTIONAL_BYTES_H_
