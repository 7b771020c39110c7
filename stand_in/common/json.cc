#include "stand_in/common/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <system_error>

namespace stand_in {

namespace {

const std::string& EmptyString() {
  static const std::string* const kEmpty = new std::string();
  return *kEmpty;
}

// Length of the well-formed UTF-8 sequence at the start of `s` (at least one
// byte available), or 0 when it is not one.
size_t Utf8SequenceLength(const unsigned char* s, size_t available) {
  const unsigned char b0 = s[0];
  if (b0 < 0x80) return 1;
  size_t length;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) low = 0xA0;   // No overlong forms.
    if (b0 == 0xED) high = 0x9F;  // No surrogates.
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;   // No overlong forms.
    if (b0 == 0xF4) high = 0x8F;  // Nothing above U+10FFFF.
  } else {
    return 0;
  }
  if (available < length) return 0;
  if (s[1] < low || s[1] > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (s[i] < 0x80 || s[i] > 0xBF) return 0;
  }
  return length;
}

void AppendUtf8(uint32_t code_point, std::string* out) {
  if (code_point < 0x80) {
    out->push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Recursive descent over the text; the recursion depth is bounded by
// kMaxJsonDepth.
class JsonParser {
 public:
  explicit JsonParser(std::string_view text) : text_(text) {}

  bool Parse(JsonValue* value, std::string* error) {
    SkipWhitespace();
    if (!ParseValue(value, 0)) {
      *error = std::move(error_);
      return false;
    }
    SkipWhitespace();
    if (pos_ != text_.size()) {
      Fail("unexpected text after the value");
      *error = std::move(error_);
      return false;
    }
    return true;
  }

 private:
  bool Fail(std::string_view what) { return FailAt(what, pos_); }
  bool FailAt(std::string_view what, size_t at) {
    error_ = "JSON: ";
    error_.append(what);
    error_.append(" at byte ");
    error_.append(std::to_string(at));
    return false;
  }

  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return text_[pos_]; }

  void SkipWhitespace() {
    while (!AtEnd()) {
      const char c = Peek();
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  bool ExpectLiteral(std::string_view literal) {
    if (text_.substr(pos_, literal.size()) != literal) {
      return Fail("invalid literal");
    }
    pos_ += literal.size();
    return true;
  }

  bool ParseValue(JsonValue* value, int depth) {
    if (AtEnd()) return Fail("unexpected end of text");
    switch (Peek()) {
      case 'n':
        *value = JsonValue();
        return ExpectLiteral("null");
      case 't':
        *value = JsonValue(true);
        return ExpectLiteral("true");
      case 'f':
        *value = JsonValue(false);
        return ExpectLiteral("false");
      case '"':
        value->type_ = JsonValue::Type::kString;
        return ParseString(&value->text_);
      case '[':
        return ParseArray(value, depth + 1);
      case '{':
        return ParseObject(value, depth + 1);
      default:
        if (Peek() == '-' || IsDigit(Peek())) return ParseNumber(value);
        return Fail("unexpected character");
    }
  }

  bool ParseArray(JsonValue* value, int depth) {
    if (depth > kMaxJsonDepth) return Fail("nesting too deep");
    ++pos_;  // '['
    value->type_ = JsonValue::Type::kArray;
    JsonValue::Array& array = value->array_;
    SkipWhitespace();
    if (!AtEnd() && Peek() == ']') {
      ++pos_;
      return true;
    }
    while (true) {
      SkipWhitespace();
      array.emplace_back();
      if (!ParseValue(&array.back(), depth)) return false;
      SkipWhitespace();
      if (AtEnd()) return Fail("unterminated array");
      if (Peek() == ',') {
        ++pos_;
        continue;
      }
      if (Peek() == ']') {
        ++pos_;
        return true;
      }
      return Fail("expected ',' or ']'");
    }
  }

  bool ParseObject(JsonValue* value, int depth) {
    if (depth > kMaxJsonDepth) return Fail("nesting too deep");
    const size_t start = pos_;
    ++pos_;  // '{'
    value->type_ = JsonValue::Type::kObject;
    JsonValue::Object& object = value->object_;
    SkipWhitespace();
    if (!AtEnd() && Peek() == '}') {
      ++pos_;
      return true;
    }
    while (true) {
      SkipWhitespace();
      if (AtEnd() || Peek() != '"') return Fail("expected a member name");
      object.emplace_back();
      if (!ParseString(&object.back().first)) return false;
      SkipWhitespace();
      if (AtEnd() || Peek() != ':') return Fail("expected ':'");
      ++pos_;
      SkipWhitespace();
      if (!ParseValue(&object.back().second, depth)) return false;
      SkipWhitespace();
      if (AtEnd()) return Fail("unterminated object");
      if (Peek() == ',') {
        ++pos_;
        continue;
      }
      if (Peek() == '}') {
        ++pos_;
        break;
      }
      return Fail("expected ',' or '}'");
    }
    return CheckUniqueKeys(object, start);
  }

  // Small objects are checked pairwise; larger ones through a sorted index so
  // that a huge object costs n log n, not n squared.
  bool CheckUniqueKeys(const JsonValue::Object& object, size_t start) {
    const std::string* duplicate = nullptr;
    if (object.size() <= 8) {
      for (size_t i = 1; i < object.size() && !duplicate; ++i) {
        for (size_t j = 0; j < i; ++j) {
          if (object[i].first == object[j].first) {
            duplicate = &object[i].first;
            break;
          }
        }
      }
    } else {
      std::vector<const std::string*> keys;
      keys.reserve(object.size());
      for (const auto& member : object) keys.push_back(&member.first);
      std::sort(
          keys.begin(), keys.end(),
          [](const std::string* a, const std::string* b) { return *a < *b; });
      for (size_t i = 1; i < keys.size(); ++i) {
        if (*keys[i] == *keys[i - 1]) {
          duplicate = keys[i];
          break;
        }
      }
    }
    if (duplicate == nullptr) return true;
    std::string what = "duplicate member name ";
    AppendJsonString(*duplicate, &what);
    return FailAt(what + " in the object starting", start);
  }

  bool ParseHex4(uint32_t* unit) {
    if (text_.size() - pos_ < 4) return Fail("truncated \\u escape");
    uint32_t result = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = HexDigitValue(text_[pos_ + i]);
      if (digit < 0) return Fail("invalid \\u escape");
      result = (result << 4) | static_cast<uint32_t>(digit);
    }
    pos_ += 4;
    *unit = result;
    return true;
  }

  // At the opening quote; leaves the position after the closing quote.
  bool ParseString(std::string* out) {
    const size_t start = pos_;
    ++pos_;
    out->clear();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
    while (true) {
      // Copy the run of plain bytes in one step.
      size_t run_end = pos_;
      while (run_end < text_.size()) {
        const unsigned char c = bytes[run_end];
        if (c == '"' || c == '\\' || c < 0x20) break;
        if (c < 0x80) {
          ++run_end;
          continue;
        }
        const size_t length =
            Utf8SequenceLength(bytes + run_end, text_.size() - run_end);
        if (length == 0) return FailAt("invalid UTF-8", run_end);
        run_end += length;
      }
      out->append(text_.data() + pos_, run_end - pos_);
      pos_ = run_end;
      if (AtEnd()) return FailAt("unterminated string", start);
      const char c = Peek();
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c != '\\') return Fail("control character in string");
      const size_t escape_start = pos_;
      ++pos_;
      if (AtEnd()) return FailAt("unterminated string", start);
      const char kind = Peek();
      ++pos_;
      switch (kind) {
        case '"':
          out->push_back('"');
          break;
        case '\\':
          out->push_back('\\');
          break;
        case '/':
          out->push_back('/');
          break;
        case 'b':
          out->push_back('\b');
          break;
        case 'f':
          out->push_back('\f');
          break;
        case 'n':
          out->push_back('\n');
          break;
        case 'r':
          out->push_back('\r');
          break;
        case 't':
          out->push_back('\t');
          break;
        case 'u': {
          uint32_t unit;
          if (!ParseHex4(&unit)) return false;
          if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return FailAt("unpaired low surrogate", escape_start);
          }
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (text_.substr(pos_, 2) != "\\u") {
              return FailAt("unpaired high surrogate", escape_start);
            }
            pos_ += 2;
            uint32_t low;
            if (!ParseHex4(&low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) {
              return FailAt("unpaired high surrogate", escape_start);
            }
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(unit, out);
          break;
        }
        default:
          return FailAt("invalid escape", escape_start);
      }
    }
  }

  bool ParseNumber(JsonValue* value) {
    const size_t start = pos_;
    bool integer_literal = true;
    if (Peek() == '-') ++pos_;
    if (AtEnd() || !IsDigit(Peek())) return Fail("invalid number");
    if (Peek() == '0') {
      ++pos_;
      if (!AtEnd() && IsDigit(Peek())) {
        return FailAt("number with a leading zero", start);
      }
    } else {
      while (!AtEnd() && IsDigit(Peek())) ++pos_;
    }
    if (!AtEnd() && Peek() == '.') {
      integer_literal = false;
      ++pos_;
      if (AtEnd() || !IsDigit(Peek())) return Fail("invalid number");
      while (!AtEnd() && IsDigit(Peek())) ++pos_;
    }
    if (!AtEnd() && (Peek() == 'e' || Peek() == 'E')) {
      integer_literal = false;
      ++pos_;
      if (!AtEnd() && (Peek() == '+' || Peek() == '-')) ++pos_;
      if (AtEnd() || !IsDigit(Peek())) return Fail("invalid number");
      while (!AtEnd() && IsDigit(Peek())) ++pos_;
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    double number = 0.0;
    const auto parsed = std::from_chars(first, last, number);
    if (parsed.ec != std::errc() || parsed.ptr != last) {
      return FailAt("number out of the range of a double", start);
    }
    value->type_ = JsonValue::Type::kNumber;
    value->double_ = number;
    value->text_.assign(first, last);
    if (integer_literal) {
      int64_t integer = 0;
      const auto as_integer = std::from_chars(first, last, integer);
      if (as_integer.ec == std::errc() && as_integer.ptr == last) {
        value->is_int64_ = true;
        value->int64_ = integer;
      }
    }
    return true;
  }

  const std::string_view text_;
  size_t pos_ = 0;
  std::string error_;
};

JsonValue::JsonValue(double value) : type_(Type::kNumber), double_(value) {
  if (!std::isfinite(value)) {
    text_ = "null";  // JSON has no NaN or infinity.
    return;
  }
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  text_.assign(buffer, result.ptr);
}

JsonValue::JsonValue(float value)
    : type_(Type::kNumber), double_(static_cast<double>(value)) {
  if (!std::isfinite(value)) {
    text_ = "null";  // JSON has no NaN or infinity.
    return;
  }
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  text_.assign(buffer, result.ptr);
}

void JsonValue::SetIntegerNumber(int64_t value) {
  type_ = Type::kNumber;
  is_int64_ = true;
  int64_ = value;
  double_ = static_cast<double>(value);
  text_ = std::to_string(value);
}

void JsonValue::SetUnsignedNumber(uint64_t value) {
  type_ = Type::kNumber;
  double_ = static_cast<double>(value);
  text_ = std::to_string(value);
}

const std::string& JsonValue::number_text() const {
  return is_number() ? text_ : EmptyString();
}

const std::string& JsonValue::string_value() const {
  return is_string() ? text_ : EmptyString();
}

const JsonValue::Array& JsonValue::array() const {
  static const Array* const kEmpty = new Array();
  return is_array() ? array_ : *kEmpty;
}

const JsonValue::Object& JsonValue::object() const {
  static const Object* const kEmpty = new Object();
  return is_object() ? object_ : *kEmpty;
}

const JsonValue* JsonValue::Find(std::string_view key) const {
  if (!is_object()) return nullptr;
  for (const auto& member : object_) {
    if (member.first == key) return &member.second;
  }
  return nullptr;
}

void JsonValue::Append(JsonValue value) {
  if (is_array()) array_.push_back(std::move(value));
}

void JsonValue::Set(std::string key, JsonValue value) {
  if (!is_object()) return;
  for (auto& member : object_) {
    if (member.first == key) {
      member.second = std::move(value);
      return;
    }
  }
  object_.emplace_back(std::move(key), std::move(value));
}

bool ParseJson(std::string_view text, JsonValue* value, std::string* error) {
  try {
    *value = JsonValue();
    JsonParser parser(text);
    return parser.Parse(value, error);
  } catch (const std::bad_alloc&) {
    *error = "JSON: out of memory";
    return false;
  }
}

void AppendJsonString(std::string_view text, std::string* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out->push_back('"');
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  size_t run_start = 0;
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = bytes[i];
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      const size_t length = Utf8SequenceLength(bytes + i, text.size() - i);
      if (length != 0) {
        i += length;
        continue;
      }
    }
    out->append(text.data() + run_start, i - run_start);
    switch (c) {
      case '"':
        out->append("\\\"");
        break;
      case '\\':
        out->append("\\\\");
        break;
      case '\b':
        out->append("\\b");
        break;
      case '\f':
        out->append("\\f");
        break;
      case '\n':
        out->append("\\n");
        break;
      case '\r':
        out->append("\\r");
        break;
      case '\t':
        out->append("\\t");
        break;
      default:
        if (c < 0x20) {
          out->append("\\u00");
          out->push_back(kHex[c >> 4]);
          out->push_back(kHex[c & 0xF]);
        } else {
          out->append("\xEF\xBF\xBD");  // U+FFFD for a byte that is not UTF-8.
        }
        break;
    }
    ++i;
    run_start = i;
  }
  out->append(text.data() + run_start, text.size() - run_start);
  out->push_back('"');
}

void AppendJson(const JsonValue& value, std::string* out) {
  switch (value.type()) {
    case JsonValue::Type::kNull:
      out->append("null");
      break;
    case JsonValue::Type::kBool:
      out->append(value.bool_value() ? "true" : "false");
      break;
    case JsonValue::Type::kNumber:
      out->append(value.number_text());
      break;
    case JsonValue::Type::kString:
      AppendJsonString(value.string_value(), out);
      break;
    case JsonValue::Type::kArray: {
      out->push_back('[');
      bool first = true;
      for (const JsonValue& element : value.array()) {
        if (!first) out->push_back(',');
        first = false;
        AppendJson(element, out);
      }
      out->push_back(']');
      break;
    }
    case JsonValue::Type::kObject: {
      out->push_back('{');
      bool first = true;
      for (const auto& member : value.object()) {
        if (!first) out->push_back(',');
        first = false;
        AppendJsonString(member.first, out);
        out->push_back(':');
        AppendJson(member.second, out);
      }
      out->push_back('}');
      break;
    }
  }
}

std::string ToJson(const JsonValue& value) {
  std::string out;
  AppendJson(value, &out);
  return out;
}

bool IsValidUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  size_t i = 0;
  while (i < text.size()) {
    if (bytes[i] < 0x80) {
      ++i;
      continue;
    }
    const size_t length = Utf8SequenceLength(bytes + i, text.size() - i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

}  // namespace stand_in
