// A small, strict JSON value with a parser and a canonical serializer, used by
// the stand-ins' peer protocol (one JSON object per line) and by the value
// notation that `velmo-peer` reads and prints.
//
// Parsing follows RFC 8259 strictly:
//   - the text is UTF-8; invalid UTF-8 (overlong forms, encoded surrogates,
//     code points above U+10FFFF, truncated sequences) is rejected, and so is
//     a \u escape that leaves a surrogate unpaired;
//   - any value may stand at the top level; only space, tab, CR and LF may
//     surround it;
//   - arrays and objects nest at most kMaxJsonDepth deep, so that no input can
//     exhaust the stack;
//   - a number must fit a binary64 double (numbers that overflow it or round
//     to zero from a nonzero text are rejected); its text is kept as written,
//     and an integer literal that fits int64 is also held exactly as int64;
//   - an object that names the same key twice is rejected.
// Member order is kept as written. Failures come back as a one-line text; the
// parser throws nothing (running out of memory is reported as a failure too).
//
// Serialization is canonical: no whitespace, strings with the minimal escapes
// (quote, backslash, and control characters, as \b \f \n \r \t or \u00xx) and
// everything else, non-ASCII included, as raw UTF-8. A number keeps the text
// it was parsed from; a number built from an integer prints in decimal, and
// one built from a double prints in the shortest form that reads back to the
// same double (a NaN or infinity, which JSON cannot hold, prints as null).
// Bytes of a string that are not UTF-8 print as U+FFFD so that the output is
// always valid JSON.
//
// Values are plain data: copyable, movable, not synchronised.

#ifndef STAND_IN_COMMON_JSON_H_
#define STAND_IN_COMMON_JSON_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace stand_in {

inline constexpr int kMaxJsonDepth = 256;

class JsonValue {
 public:
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };

  using Array = std::vector<JsonValue>;
  using Member = std::pair<std::string, JsonValue>;
  using Object = std::vector<Member>;

  JsonValue() = default;
  JsonValue(std::nullptr_t) {}
  JsonValue(bool value) : type_(Type::kBool), bool_(value) {}
  // A double, written in the shortest text that reads back to it.
  JsonValue(double value);
  // A float, written in the shortest text that reads back to it as a float.
  JsonValue(float value);
  // Any integer type but bool; unsigned values above the int64 range keep
  // their exact decimal text.
  template <typename T,
            std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>,
                             int> = 0>
  JsonValue(T value) {
    if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(int64_t)) {
      if (value > static_cast<uint64_t>(INT64_MAX)) {
        SetUnsignedNumber(value);
        return;
      }
    }
    SetIntegerNumber(static_cast<int64_t>(value));
  }
  JsonValue(std::string value)
      : type_(Type::kString), text_(std::move(value)) {}
  JsonValue(std::string_view value) : type_(Type::kString), text_(value) {}
  JsonValue(const char* value) : type_(Type::kString), text_(value) {}
  JsonValue(Array value) : type_(Type::kArray), array_(std::move(value)) {}
  JsonValue(Object value) : type_(Type::kObject), object_(std::move(value)) {}

  Type type() const { return type_; }
  bool is_null() const { return type_ == Type::kNull; }
  bool is_bool() const { return type_ == Type::kBool; }
  bool is_number() const { return type_ == Type::kNumber; }
  bool is_string() const { return type_ == Type::kString; }
  bool is_array() const { return type_ == Type::kArray; }
  bool is_object() const { return type_ == Type::kObject; }

  // The accessors below return a neutral result (false, 0, an empty text,
  // array or object) when the value is of another type.
  bool bool_value() const { return type_ == Type::kBool && bool_; }

  // True for a number written as an integer literal (no fraction, no
  // exponent) whose value fits int64, and for a number built from such an
  // integer.
  bool is_int64() const { return type_ == Type::kNumber && is_int64_; }
  int64_t int64_value() const { return is_int64() ? int64_ : 0; }
  // The nearest double (exact for an int64 of at most 53 significant bits).
  double double_value() const { return is_number() ? double_ : 0.0; }
  // The number as written in the parsed text, or as it serializes.
  const std::string& number_text() const;

  const std::string& string_value() const;
  const Array& array() const;
  const Object& object() const;
  // Null when the value is of another type.
  Array* mutable_array() { return is_array() ? &array_ : nullptr; }
  Object* mutable_object() { return is_object() ? &object_ : nullptr; }

  // The member named `key`, or null when there is none or this is no object.
  const JsonValue* Find(std::string_view key) const;

  // REQUIRES: is_array(). Appends an element.
  void Append(JsonValue value);
  // REQUIRES: is_object(). Replaces the member named `key`, or appends one.
  void Set(std::string key, JsonValue value);

 private:
  friend class JsonParser;

  void SetIntegerNumber(int64_t value);
  void SetUnsignedNumber(uint64_t value);

  Type type_ = Type::kNull;
  bool bool_ = false;
  bool is_int64_ = false;
  int64_t int64_ = 0;
  double double_ = 0.0;
  // The content of a string, or the text of a number.
  std::string text_;
  Array array_;
  Object object_;
};

// Parses `text` as one JSON value. On failure returns false, leaves `*value`
// unspecified and sets `*error` to one line that names the fault and its byte
// offset. Throws nothing.
bool ParseJson(std::string_view text, JsonValue* value, std::string* error);

// Appends the canonical text of `value` to `*out`. Recursion follows the
// nesting of `value`; a parsed value nests at most kMaxJsonDepth deep.
void AppendJson(const JsonValue& value, std::string* out);
std::string ToJson(const JsonValue& value);

// Appends `text` as a JSON string (quotes included), canonically escaped.
void AppendJsonString(std::string_view text, std::string* out);

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, no
// code point above U+10FFFF).
bool IsValidUtf8(std::string_view text);

}  // namespace stand_in

#endif  // STAND_IN_COMMON_JSON_H_
