// Bytes as hexadecimal text, the form in which the peer protocol and
// `velmo-peer` carry message bytes: two digits per byte, lower case on output,
// either case on input.

#ifndef STAND_IN_COMMON_HEX_H_
#define STAND_IN_COMMON_HEX_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace stand_in {

// Appends the lower-case hex text of `size` bytes to `*out`.
void AppendHex(const uint8_t* bytes, size_t size, std::string* out);
std::string ToHex(const uint8_t* bytes, size_t size);
std::string ToHex(const std::vector<uint8_t>& bytes);

// Replaces `*bytes` with the bytes of `text`. On an odd length or a character
// that is not a hex digit returns false and sets `*error` to one line.
bool ParseHex(std::string_view text, std::vector<uint8_t>* bytes,
              std::string* error);

}  // namespace stand_in

#endif  // STAND_IN_COMMON_HEX_H_
