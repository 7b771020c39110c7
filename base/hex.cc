/*
 * Converts bytes to hex text and back. Both ToHex forms end in AppendHex, and ParseHex reads each
 * character through HexDigitValue, whose -1 tells it to stop.
 */
#include "base/hex.h"

namespace base {

int HexDigitValue(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a') + 10;
  if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A') + 10;
  return -1;
}

void AppendHex(const uint8_t* bytes, size_t size, std::string* out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const size_t start = out->size();
  // Growing the string once lets the loop write through a plain pointer, high half first: 0xFA
  // becomes "fa".
  out->resize(start + 2 * size);
  char* cursor = out->data() + start;
  for (size_t i = 0; i < size; ++i) {
    *cursor++ = kDigits[bytes[i] >> 4];
    *cursor++ = kDigits[bytes[i] & 0xF];
  }
}

std::string ToHex(const uint8_t* bytes, size_t size) {
  std::string out;
  AppendHex(bytes, size, &out);
  return out;
}

std::string ToHex(const std::vector<uint8_t>& bytes) {
  return ToHex(bytes.data(), bytes.size());
}

bool ParseHex(std::string_view text, std::vector<uint8_t>* bytes,
              std::string* error) {
  if (text.size() % 2 != 0) {
    *error = "hex text has an odd number of digits (" +
             std::to_string(text.size()) + ")";
    return false;
  }
  bytes->resize(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = HexDigitValue(static_cast<unsigned char>(text[i]));
    const int low = HexDigitValue(static_cast<unsigned char>(text[i + 1]));
    // Tested before the two halves are joined, as a -1 would spoil the byte. When both are bad the
    // first is named: "zz" reports offset 0.
    if (high < 0 || low < 0) {
      *error = "hex text has a character that is not a hex digit at offset " +
               std::to_string(high < 0 ? i : i + 1);
      // Drops the bytes decoded so far; the odd-length return above leaves `*bytes` as it was.
      bytes->clear();
      return false;
    }
    (*bytes)[i / 2] = static_cast<uint8_t>((high << 4) | low);
  }
  return true;
}

}  // namespace base
