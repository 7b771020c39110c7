#include "stand_in/common/value_notation.h"

#include <any>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "core_plugin/messages.h"
#include "core_plugin/protocol_failure.h"
#include "engine_client/byte_streams.h"
#include "engine_client/standard_codec.h"
#include "stand_in/common/hex.h"

namespace stand_in {

namespace {

using firebase_core_windows::CoreFirebaseOptions;
using firebase_core_windows::CoreInitializeResponse;
using firebase_core_windows::PigeonInternalCodecSerializer;
using flutter::CustomValue;
using flutter::EncodableValue;
using flutter::ValueList;
using flutter::ValueMap;

// Nesting as the reader of the standard format counts it: a list or map is
// one level; a firebase_core message is two (its code reads its body with a
// nested ReadValue, and the body is a list). A message may hold kMaxDepth.
constexpr int kMaxDepth = flutter::StandardCodecSerializer::kMaxNestingDepth;
constexpr int kListLevels = 1;
constexpr int kMessageLevels = 2;

constexpr char kNan[] = "nan";
constexpr char kInfinity[] = "inf";
constexpr char kNegativeInfinity[] = "-inf";

// Whether a map key holds a NaN anywhere, which would break the key order.
bool HoldsNan(const EncodableValue& value) {
  if (const auto* d = std::get_if<double>(&value)) return std::isnan(*d);
  if (const auto* list = std::get_if<std::vector<double>>(&value)) {
    for (double d : *list) {
      if (std::isnan(d)) return true;
    }
  } else if (const auto* floats = std::get_if<std::vector<float>>(&value)) {
    for (float f : *floats) {
      if (std::isnan(f)) return true;
    }
  } else if (const auto* values = std::get_if<ValueList>(&value)) {
    for (const EncodableValue& element : *values) {
      if (HoldsNan(element)) return true;
    }
  } else if (const auto* map = std::get_if<ValueMap>(&value)) {
    for (const auto& [key, element] : *map) {
      if (HoldsNan(key) || HoldsNan(element)) return true;
    }
  }
  return false;
}

// The JSON text of `value` for a failure line, cut short (at a UTF-8
// character boundary) when long.
std::string Quoted(const JsonValue& value) {
  std::string text = ToJson(value);
  constexpr size_t kMaxShown = 60;
  if (text.size() > kMaxShown) {
    size_t cut = kMaxShown;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
      --cut;
    }
    text.resize(cut);
    text.append("...");
  }
  return text;
}

// Reads a notation, keeping the JSON pointer of the part being read for the
// failure text.
class NotationReader {
 public:
  bool Read(const JsonValue& notation, EncodableValue* value) {
    return ReadValue(notation, value, 0);
  }

  std::string TakeError() { return std::move(error_); }

 private:
  // A JSON pointer segment: a member name or an array index.
  struct Segment {
    const char* name;
    size_t index;
  };

  class Scope {
   public:
    Scope(NotationReader* reader, const char* name) : reader_(reader) {
      reader_->path_.push_back({name, 0});
    }
    Scope(NotationReader* reader, size_t index) : reader_(reader) {
      reader_->path_.push_back({nullptr, index});
    }
    ~Scope() { reader_->path_.pop_back(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    NotationReader* const reader_;
  };

  bool Fail(std::string what) {
    error_ = "value notation: " + what;
    if (!path_.empty()) {
      error_.append(" (at ");
      for (const Segment& segment : path_) {
        error_.push_back('/');
        error_.append(segment.name ? segment.name
                                   : std::to_string(segment.index));
      }
      error_.push_back(')');
    }
    return false;
  }

  bool ReadValue(const JsonValue& notation, EncodableValue* value, int depth) {
    switch (notation.type()) {
      case JsonValue::Type::kNull:
        *value = EncodableValue();
        return true;
      case JsonValue::Type::kBool:
        *value = EncodableValue(notation.bool_value());
        return true;
      case JsonValue::Type::kString:
        *value = EncodableValue(notation.string_value());
        return true;
      case JsonValue::Type::kNumber:
        return Fail("a bare number " + Quoted(notation) +
                    " names no value kind; write {\"i32\":n}, "
                    "{\"i64\":\"n\"} or {\"f64\":n}");
      case JsonValue::Type::kArray: {
        if (!Enter(&depth, kListLevels)) return false;
        ValueList list;
        if (!ReadList(notation, &list, depth)) return false;
        *value = EncodableValue(std::move(list));
        return true;
      }
      case JsonValue::Type::kObject:
        return ReadObject(notation, value, depth);
    }
    return Fail("unexpected JSON value");
  }

  // Adds the levels of one container to `*depth`; fails when the reader of
  // the standard format would find them too deep.
  bool Enter(int* depth, int levels) {
    *depth += levels;
    if (*depth <= kMaxDepth) return true;
    return Fail("values nest deeper than the " + std::to_string(kMaxDepth) +
                " levels a message may hold");
  }

  bool ReadList(const JsonValue& array, ValueList* list, int depth) {
    list->resize(array.array().size());
    for (size_t i = 0; i < list->size(); ++i) {
      Scope scope(this, i);
      if (!ReadValue(array.array()[i], &(*list)[i], depth)) return false;
    }
    return true;
  }

  bool ReadObject(const JsonValue& notation, EncodableValue* value, int depth) {
    const JsonValue::Object& members = notation.object();
    if (members.size() != 1) {
      return Fail("a notation object must have exactly one member, not " +
                  std::to_string(members.size()));
    }
    const std::string& kind = members[0].first;
    const JsonValue& body = members[0].second;
    struct Reader {
      const char* name;
      bool (NotationReader::*read)(const JsonValue&, EncodableValue*, int);
    };
    static constexpr Reader kReaders[] = {
        {"strhex", &NotationReader::ReadStrHex},
        {"i32", &NotationReader::ReadInt32},
        {"i64", &NotationReader::ReadInt64},
        {"f64", &NotationReader::ReadDouble},
        {"u8", &NotationReader::ReadBytes},
        {"i32s", &NotationReader::ReadInt32List},
        {"i64s", &NotationReader::ReadInt64List},
        {"f64s", &NotationReader::ReadDoubleList},
        {"f32s", &NotationReader::ReadFloatList},
        {"map", &NotationReader::ReadMap},
        {"options", &NotationReader::ReadOptions},
        {"response", &NotationReader::ReadResponse},
    };
    for (const Reader& reader : kReaders) {
      if (kind == reader.name) {
        Scope scope(this, reader.name);
        return (this->*reader.read)(body, value, depth);
      }
    }
    std::string what = "unknown notation object ";
    AppendJsonString(kind, &what);
    return Fail(what);
  }

  bool ReadHexBody(const JsonValue& body, std::vector<uint8_t>* bytes) {
    if (!body.is_string()) {
      return Fail("expected a string of hex digits, got " + Quoted(body));
    }
    std::string error;
    if (!ParseHex(body.string_value(), bytes, &error)) return Fail(error);
    return true;
  }

  bool ReadStrHex(const JsonValue& body, EncodableValue* value, int) {
    std::vector<uint8_t> bytes;
    if (!ReadHexBody(body, &bytes)) return false;
    *value = EncodableValue(std::string(bytes.begin(), bytes.end()));
    return true;
  }

  bool ReadBytes(const JsonValue& body, EncodableValue* value, int) {
    std::vector<uint8_t> bytes;
    if (!ReadHexBody(body, &bytes)) return false;
    *value = EncodableValue(std::move(bytes));
    return true;
  }

  bool ToInt32(const JsonValue& number, int32_t* out) {
    if (!number.is_int64() ||
        number.int64_value() < std::numeric_limits<int32_t>::min() ||
        number.int64_value() > std::numeric_limits<int32_t>::max()) {
      return Fail("expected an integer from -2147483648 to 2147483647, got " +
                  Quoted(number));
    }
    *out = static_cast<int32_t>(number.int64_value());
    return true;
  }

  bool ToInt64(const JsonValue& text, int64_t* out) {
    const std::string& digits = text.string_value();
    const char* first = digits.data();
    const char* last = first + digits.size();
    const auto parsed = std::from_chars(first, last, *out);
    // from_chars takes an optional '-' and decimal digits only.
    if (!text.is_string() || parsed.ec != std::errc() || parsed.ptr != last) {
      return Fail(
          "expected decimal text of a 64-bit integer in a string, got " +
          Quoted(text));
    }
    return true;
  }

  // A number, or one of the texts for NaN and the infinities.
  template <typename Float>
  bool ToFloat(const JsonValue& element, Float* out) {
    constexpr bool kIsFloat = std::is_same_v<Float, float>;
    if (element.is_string()) {
      const std::string& text = element.string_value();
      if (text == kNan) {
        *out = std::numeric_limits<Float>::quiet_NaN();
        return true;
      }
      if (text == kInfinity) {
        *out = std::numeric_limits<Float>::infinity();
        return true;
      }
      if (text == kNegativeInfinity) {
        *out = -std::numeric_limits<Float>::infinity();
        return true;
      }
    } else if (element.is_number()) {
      if (!kIsFloat) {
        *out = static_cast<Float>(element.double_value());
        return true;
      }
      // Read the text as a float directly: rounding through double first
      // could round twice.
      const std::string& text = element.number_text();
      const auto parsed =
          std::from_chars(text.data(), text.data() + text.size(), *out);
      if (parsed.ec == std::errc() && parsed.ptr == text.data() + text.size()) {
        return true;
      }
      return Fail(Quoted(element) + " is out of the range of a float");
    }
    return Fail(std::string("expected a number, \"nan\", \"inf\" or \"-inf\", "
                            "got ") +
                Quoted(element));
  }

  bool ExpectArray(const JsonValue& body) {
    if (body.is_array()) return true;
    return Fail("expected an array, got " + Quoted(body));
  }

  bool ReadInt32(const JsonValue& body, EncodableValue* value, int) {
    int32_t number;
    if (!ToInt32(body, &number)) return false;
    *value = EncodableValue(number);
    return true;
  }

  bool ReadInt64(const JsonValue& body, EncodableValue* value, int) {
    int64_t number;
    if (!ToInt64(body, &number)) return false;
    *value = EncodableValue(number);
    return true;
  }

  bool ReadDouble(const JsonValue& body, EncodableValue* value, int) {
    double number;
    if (!ToFloat(body, &number)) return false;
    *value = EncodableValue(number);
    return true;
  }

  template <typename T, typename Convert>
  bool ReadTypedList(const JsonValue& body, EncodableValue* value,
                     Convert convert) {
    if (!ExpectArray(body)) return false;
    std::vector<T> list(body.array().size());
    for (size_t i = 0; i < list.size(); ++i) {
      Scope scope(this, i);
      if (!(this->*convert)(body.array()[i], &list[i])) return false;
    }
    *value = EncodableValue(std::move(list));
    return true;
  }

  bool ReadInt32List(const JsonValue& body, EncodableValue* value, int) {
    return ReadTypedList<int32_t>(body, value, &NotationReader::ToInt32);
  }
  bool ReadInt64List(const JsonValue& body, EncodableValue* value, int) {
    return ReadTypedList<int64_t>(body, value, &NotationReader::ToInt64);
  }
  bool ReadDoubleList(const JsonValue& body, EncodableValue* value, int) {
    return ReadTypedList<double>(body, value, &NotationReader::ToFloat<double>);
  }
  bool ReadFloatList(const JsonValue& body, EncodableValue* value, int) {
    return ReadTypedList<float>(body, value, &NotationReader::ToFloat<float>);
  }

  bool ReadMap(const JsonValue& body, EncodableValue* value, int depth) {
    if (!ExpectArray(body)) return false;
    if (!Enter(&depth, kListLevels)) return false;
    ValueMap map;
    for (size_t i = 0; i < body.array().size(); ++i) {
      Scope scope(this, i);
      const JsonValue& entry = body.array()[i];
      if (!entry.is_array() || entry.array().size() != 2) {
        return Fail("expected a [key, value] pair, got " + Quoted(entry));
      }
      EncodableValue key;
      EncodableValue element;
      {
        Scope key_scope(this, size_t{0});
        if (!ReadValue(entry.array()[0], &key, depth)) return false;
        if (HoldsNan(key)) return Fail("a map key holding a NaN has no order");
      }
      {
        Scope value_scope(this, size_t{1});
        if (!ReadValue(entry.array()[1], &element, depth)) return false;
      }
      if (!map.emplace(std::move(key), std::move(element)).second) {
        return Fail("duplicate map key " + Quoted(entry.array()[0]));
      }
    }
    *value = EncodableValue(std::move(map));
    return true;
  }

  // Reads exactly `count` elements of a message's list form.
  bool ReadMessageList(const JsonValue& body, size_t count, ValueList* list,
                       int depth) {
    if (!ExpectArray(body)) return false;
    if (body.array().size() != count) {
      return Fail("expected " + std::to_string(count) + " elements, got " +
                  std::to_string(body.array().size()));
    }
    if (!Enter(&depth, kMessageLevels)) return false;
    return ReadList(body, list, depth);
  }

  bool FailElement(size_t index, const char* expected) {
    Scope scope(this, index);
    return Fail(std::string("expected ") + expected);
  }

  bool ReadOptions(const JsonValue& body, EncodableValue* value, int depth) {
    ValueList list;
    if (!ReadMessageList(body, CoreFirebaseOptions::kListSize, &list, depth)) {
      return false;
    }
    for (size_t i = 0; i < list.size(); ++i) {
      const bool is_string = std::holds_alternative<std::string>(list[i]);
      if (i < 4 && !is_string) return FailElement(i, "a string");
      if (i >= 4 && !is_string && !list[i].IsNull()) {
        return FailElement(i, "a string or null");
      }
    }
    *value = CustomValue(CoreFirebaseOptions::FromValueList(list));
    return true;
  }

  bool ReadResponse(const JsonValue& body, EncodableValue* value, int depth) {
    ValueList list;
    if (!ReadMessageList(body, CoreInitializeResponse::kListSize, &list,
                         depth)) {
      return false;
    }
    if (!std::holds_alternative<std::string>(list[0])) {
      return FailElement(0, "a string");
    }
    const auto* options = std::get_if<CustomValue>(&list[1]);
    if (options == nullptr ||
        std::any_cast<CoreFirebaseOptions>(&options->value()) == nullptr) {
      return FailElement(1, "an {\"options\":[...]} message");
    }
    if (!list[2].IsNull() && !std::holds_alternative<bool>(list[2])) {
      return FailElement(2, "true, false or null");
    }
    if (!std::holds_alternative<ValueMap>(list[3])) {
      return FailElement(3, "a {\"map\":[...]}");
    }
    *value = CustomValue(CoreInitializeResponse::FromValueList(list));
    return true;
  }

  std::vector<Segment> path_;
  std::string error_;
};

JsonValue Tagged(const char* kind, JsonValue body) {
  JsonValue::Object object;
  object.emplace_back(kind, std::move(body));
  return JsonValue(std::move(object));
}

template <typename Float>
JsonValue FloatNotation(Float number) {
  if (std::isnan(number)) return JsonValue(kNan);
  if (std::isinf(number)) {
    return JsonValue(number > 0 ? kInfinity : kNegativeInfinity);
  }
  return JsonValue(number);
}

template <typename T, typename Convert>
JsonValue ListNotation(const char* kind, const std::vector<T>& list,
                       Convert convert) {
  JsonValue::Array array;
  array.reserve(list.size());
  for (const T& element : list) array.push_back(convert(element));
  return Tagged(kind, JsonValue(std::move(array)));
}

bool WriteNotation(const EncodableValue& value, JsonValue* notation,
                   std::string* error);

bool WriteListNotation(const ValueList& list, JsonValue* notation,
                       std::string* error) {
  JsonValue::Array array(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    if (!WriteNotation(list[i], &array[i], error)) return false;
  }
  *notation = JsonValue(std::move(array));
  return true;
}

bool WriteNotation(const EncodableValue& value, JsonValue* notation,
                   std::string* error) {
  if (std::holds_alternative<std::monostate>(value)) {
    *notation = JsonValue();
  } else if (const auto* b = std::get_if<bool>(&value)) {
    *notation = JsonValue(*b);
  } else if (const auto* i32 = std::get_if<int32_t>(&value)) {
    *notation = Tagged("i32", JsonValue(*i32));
  } else if (const auto* i64 = std::get_if<int64_t>(&value)) {
    *notation = Tagged("i64", JsonValue(std::to_string(*i64)));
  } else if (const auto* d = std::get_if<double>(&value)) {
    *notation = Tagged("f64", FloatNotation(*d));
  } else if (const auto* s = std::get_if<std::string>(&value)) {
    if (IsValidUtf8(*s)) {
      *notation = JsonValue(*s);
    } else {
      *notation = Tagged(
          "strhex", JsonValue(ToHex(reinterpret_cast<const uint8_t*>(s->data()),
                                    s->size())));
    }
  } else if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&value)) {
    *notation = Tagged("u8", JsonValue(ToHex(*bytes)));
  } else if (const auto* i32s = std::get_if<std::vector<int32_t>>(&value)) {
    *notation =
        ListNotation("i32s", *i32s, [](int32_t n) { return JsonValue(n); });
  } else if (const auto* i64s = std::get_if<std::vector<int64_t>>(&value)) {
    *notation = ListNotation(
        "i64s", *i64s, [](int64_t n) { return JsonValue(std::to_string(n)); });
  } else if (const auto* f64s = std::get_if<std::vector<double>>(&value)) {
    *notation = ListNotation("f64s", *f64s, FloatNotation<double>);
  } else if (const auto* f32s = std::get_if<std::vector<float>>(&value)) {
    *notation = ListNotation("f32s", *f32s, FloatNotation<float>);
  } else if (const auto* list = std::get_if<ValueList>(&value)) {
    return WriteListNotation(*list, notation, error);
  } else if (const auto* map = std::get_if<ValueMap>(&value)) {
    JsonValue::Array entries;
    entries.reserve(map->size());
    for (const auto& [key, element] : *map) {
      JsonValue::Array pair(2);
      if (!WriteNotation(key, &pair[0], error) ||
          !WriteNotation(element, &pair[1], error)) {
        return false;
      }
      entries.emplace_back(std::move(pair));
    }
    *notation = Tagged("map", JsonValue(std::move(entries)));
  } else if (const auto* custom = std::get_if<CustomValue>(&value)) {
    const char* kind;
    ValueList fields;
    if (const auto* options =
            std::any_cast<CoreFirebaseOptions>(&custom->value())) {
      kind = "options";
      fields = options->ToValueList();
    } else if (const auto* response =
                   std::any_cast<CoreInitializeResponse>(&custom->value())) {
      kind = "response";
      fields = response->ToValueList();
    } else {
      *error = std::string("value notation: a custom value of type ") +
               custom->type().name() + " has no notation";
      return false;
    }
    JsonValue body;
    if (!WriteListNotation(fields, &body, error)) return false;
    *notation = Tagged(kind, std::move(body));
  }
  return true;
}

}  // namespace

bool NotationToValue(const JsonValue& notation, EncodableValue* value,
                     std::string* error) {
  try {
    NotationReader reader;
    if (reader.Read(notation, value)) return true;
    *error = reader.TakeError();
  } catch (const std::exception& failure) {
    // The element checks above come first; this is a backstop for the
    // message types' own checks and for running out of memory.
    *error = std::string("value notation: ") + failure.what();
  }
  return false;
}

bool ValueToNotation(const EncodableValue& value, JsonValue* notation,
                     std::string* error) {
  try {
    return WriteNotation(value, notation, error);
  } catch (const std::exception& failure) {
    *error = std::string("value notation: ") + failure.what();
    return false;
  }
}

bool EncodeNotation(std::string_view notation_text, std::vector<uint8_t>* bytes,
                    std::string* error) {
  JsonValue notation;
  if (!ParseJson(notation_text, &notation, error)) return false;
  EncodableValue value;
  if (!NotationToValue(notation, &value, error)) return false;
  try {
    bytes->clear();
    // The serializer directly, not the codec registry: this may run on any
    // thread.
    flutter::ByteBufferStreamWriter writer(bytes);
    PigeonInternalCodecSerializer::GetInstance().WriteValue(value, &writer);
  } catch (const std::exception& failure) {
    *error = std::string("encode: ") + failure.what();
    return false;
  }
  return true;
}

bool DecodeToNotation(const uint8_t* bytes, size_t size,
                      std::string* notation_text, std::string* error) {
  EncodableValue value;
  try {
    // Reads exactly as StandardMessageCodec does, but reports a failure of a
    // firebase_core body here instead of printing it.
    flutter::ByteBufferStreamReader reader(bytes, size);
    value = PigeonInternalCodecSerializer::GetInstance().ReadValue(&reader);
  } catch (const std::exception& failure) {
    *error = std::string("undecodable message: ") +
             firebase_core_windows::FailureText(failure);
    return false;
  }
  JsonValue notation;
  if (!ValueToNotation(value, &notation, error)) return false;
  try {
    notation_text->clear();
    AppendJson(notation, notation_text);
  } catch (const std::exception& failure) {
    *error = std::string("decode: ") + failure.what();
    return false;
  }
  return true;
}

}  // namespace stand_in
