// Bytes as hexadecimal text: two digits per byte, lower case on output,
// either case on input. The form in which the peer protocol and `velmo-peer`
// carry message bytes, and in which the test tools write bytes and UTF-16
// units.
//
// Pure functions; callable from any thread.

#ifndef BASE_HEX_H_
#define BASE_HEX_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// The value of the hexadecimal digit `c` (either case), or -1 for any other
// character or code unit.
int HexDigitValue(char32_t c);

// Appends the lower-case hex text of `size` bytes to `*out`.
void AppendHex(const uint8_t* bytes, size_t size, std::string* out);
std::string ToHex(const uint8_t* bytes, size_t size);
std::string ToHex(const std::vector<uint8_t>& bytes);

// Replaces `*bytes` with the bytes of `text`. On an odd length or a character
// that is not a hex digit returns false and sets `*error` to one line.
bool ParseHex(std::string_view text, std::vector<uint8_t>* bytes,
              std::string* error);

}  // namespace base

#endif  // BASE_HEX_H_
