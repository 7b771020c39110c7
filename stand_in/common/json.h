// JSON for the stand-ins' peer protocol (one JSON object per line) and for the
// value notation that `velmo-peer` reads and prints. Values are nlohmann's
// ordered_json (members keep the order in which they were written or added);
// this file adds what the stand-ins promise on top of it.
//
// Reading (ParseJson) is nlohmann's strict RFC 8259 parser with three limits of
// our own, so that no line can surprise a reader:
//   - arrays and objects nest at most kMaxJsonDepth deep; deeper input is
//     refused while it is read, without recursion, whatever its depth;
//   - an object that names the same key twice is refused;
//   - a number must fit a binary64 double: one that overflows it, or rounds to
//     zero from a nonzero text, is refused.
// Text that is not UTF-8 is refused, and so are a byte order mark and
// anything but whitespace around the value. As nlohmann holds them, an
// integer literal without a sign is an unsigned number, one with a minus sign
// (also "-0") a signed number, and any other number a double.
//
// Writing (ToJson, AppendJsonString) is nlohmann's compact form: no
// whitespace, strings with the minimal escapes (quote, backslash, control
// characters as \b \f \n \r \t or \u00xx) and everything else, non-ASCII
// included, as raw UTF-8; bytes of a string that are not UTF-8 are written as
// U+FFFD, so that the output is always valid UTF-8. Integers are written in
// decimal. Doubles are written in nlohmann's form, which is not the value
// notation's: the notation writes its numbers itself (value_notation.h).
//
// Nothing here throws; failures come back as one line of text. Values are
// plain data: copyable, movable, not synchronised.

#ifndef STAND_IN_COMMON_JSON_H_
#define STAND_IN_COMMON_JSON_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "nlohmann/json.hpp"

namespace stand_in {

using Json = nlohmann::ordered_json;

inline constexpr int kMaxJsonDepth = 256;

// The text of each number that ParseJson holds as a double, as written, by
// the address of its value in the parsed tree: a reader that needs the number
// in another precision (a float) reads it from the text, not from the double,
// which would round it twice. Valid while the tree is neither changed nor
// moved.
using NumberTexts = std::unordered_map<const Json*, std::string>;

// Parses `text` as one JSON value, and when `number_texts` is given, fills
// it. On failure returns false, leaves `*value` unspecified and sets `*error`
// to one line that starts with "JSON: ".
bool ParseJson(std::string_view text, Json* value, std::string* error,
               NumberTexts* number_texts = nullptr);

// The compact text of `value` (see the file comment). Recursion follows the
// nesting of `value`; a parsed value nests at most kMaxJsonDepth deep.
std::string ToJson(const Json& value);

// Appends `text` as a JSON string, quotes included.
void AppendJsonString(std::string_view text, std::string* out);
std::string QuoteJson(std::string_view text);

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, no
// code point above U+10FFFF).
bool IsValidUtf8(std::string_view text);

// True, with `*out` set, when `value` is an integer (not a double) in the
// range of int64.
bool GetInt64(const Json& value, int64_t* out);

}  // namespace stand_in

#endif  // STAND_IN_COMMON_JSON_H_
