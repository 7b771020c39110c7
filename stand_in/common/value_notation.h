// The value notation: channel values written as JSON, so that a person or a
// test can read and write messages of the standard format (with the
// firebase_core message types) as text.
//
//   null, true, false        null, true, false
//   string                   a JSON string; bytes that are not UTF-8:
//                            {"strhex":"<hex>"}
//   int32                    {"i32":5}
//   int64                    {"i64":"5"}              (decimal text)
//   double                   {"f64":1.5}, {"f64":"nan"}, {"f64":"inf"},
//                            {"f64":"-inf"}
//   byte list                {"u8":"<hex>"}
//   int32 list               {"i32s":[1,2]}
//   int64 list               {"i64s":["1","2"]}
//   double list              {"f64s":[1.5,"nan"]}     (as for f64)
//   float list               {"f32s":[0.1,"-inf"]}    (as for f64, as floats)
//   list                     a JSON array
//   map                      {"map":[[key,value],...]}
//   options message (129)    {"options":[14 values]}
//   initialise response (130) {"response":[name,{"options":[...]},flag,map]}
//
// The canonical form, as written by ValueToNotation: no whitespace, map
// entries in the map's key order, numbers in the shortest text that reads back
// to the same double (or float), hex in lower case, strings as JSON strings
// whenever their bytes are UTF-8. Every NaN is written "nan", so NaN payloads
// and signs do not survive a round trip through the notation.
//
// Reading is strict: a notation object has exactly one member of the names
// above; a bare JSON number is not a value (its kind would be a guess);
// integers must be integer literals in range; i64 text is optional '-' and
// decimal digits in range; f64 and f32 numbers must fit their type; map keys
// must be distinct and must not hold a NaN (which has no order); options and
// responses must have exactly their element count and kinds; values may nest
// at most flutter::StandardCodecSerializer::kMaxNestingDepth lists, maps and
// messages deep, so that whatever is encoded can be decoded.
//
// Nothing here throws; failures come back as one line of text. Pure data
// conversion with no shared state: callable from any thread.

#ifndef STAND_IN_COMMON_VALUE_NOTATION_H_
#define STAND_IN_COMMON_VALUE_NOTATION_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine_client/encodable_value.h"
#include "stand_in/common/json.h"

namespace stand_in {

// Converts a notation to the value it names. On failure returns false and
// sets `*error` to one line naming the fault and, as a JSON pointer into the
// notation, where it is. Numbers are taken as ParseJson holds them (json.h):
// a signed integer zero is "-0", which as a double is negative zero. A float
// is read from the number's text in `number_texts` when it is there (as
// ParseJson gives it), else rounded from the double.
bool NotationToValue(const Json& notation, flutter::EncodableValue* value,
                     std::string* error,
                     const NumberTexts* number_texts = nullptr);

// Writes the canonical notation of a value on one line. Fails only for a
// custom value that holds neither firebase_core message type.
bool ValueToNotation(const flutter::EncodableValue& value,
                     std::string* notation_text, std::string* error);

// Parses notation text and writes the value in the standard format with the
// firebase_core codes.
bool EncodeNotation(std::string_view notation_text, std::vector<uint8_t>* bytes,
                    std::string* error);

// Reads one message (bytes after the first complete value are ignored). A
// short message decodes as the standard format says (the reader prints its
// failure lines on the standard error stream). Fails when a firebase_core
// body cannot be read.
bool DecodeValue(const uint8_t* bytes, size_t size,
                 flutter::EncodableValue* value, std::string* error);

// DecodeValue, then ValueToNotation.
bool DecodeToNotation(const uint8_t* bytes, size_t size,
                      std::string* notation_text, std::string* error);

}  // namespace stand_in

#endif  // STAND_IN_COMMON_VALUE_NOTATION_H_
