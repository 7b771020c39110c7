/*
 * Converts between notation text, EncodableValue trees and the bytes of the standard message
 * format. Encoding parses the text as JSON, lets NotationReader build the value by recursive
 * descent and hands it to the serializer; decoding runs the serializer first and then
 * NotationWriter. The kinds that the writer prints must stay readable by the reader, so a change
 * to one needs the same change to the other. Number texts are found by address in the parsed tree,
 * which must therefore stay in place until reading ends. The public functions turn exceptions into
 * an error line and return false.
 */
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

#include "base/hex.h"
#include "core_plugin/messages.h"
#include "core_plugin/protocol_failure.h"
#include "engine_client/byte_streams.h"
#include "engine_client/standard_codec.h"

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

// Shared by ToFloat and the writer's Float, so both directions use the same spelling. The match is
// exact: "NaN" or "Infinity" is refused.
constexpr char kNan[] = "nan";
constexpr char kInfinity[] = "inf";
constexpr char kNegativeInfinity[] = "-inf";

// Whether a map key holds a NaN anywhere, which would break the key order.
bool HoldsNan(const EncodableValue& value) {
  // A NaN is neither less than nor greater than any number, so an ordered map would take it as
  // equal to every other double key. Lists and maps are searched too, because a key may be a
  // container.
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

// `text` for a failure line, cut short (at a UTF-8 character boundary) when
// long.
std::string Shortened(std::string text) {
  constexpr size_t kMaxShown = 60;
  if (text.size() > kMaxShown) {
    size_t cut = kMaxShown;
    // Bytes of the form 10xxxxxx continue a character, so the cut moves back to that character's
    // first byte, which is dropped with the rest. With a three-byte character at 59 to 61,
    // text[60] is a continuation and the cut becomes 59. Reading text[cut] is in range because the
    // text is longer than kMaxShown.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
      --cut;
    }
    text.resize(cut);
    text.append("...");
  }
  return text;
}

// The double a parsed number stands for. nlohmann holds "-0" as a signed
// integer zero (an unsigned zero is written "0"), so its sign is kept.
double DoubleOf(const Json& number) {
  if (number.is_number_float()) return number.get<double>();
  // Tested apart from signed numbers because values above the int64 maximum, such as
  // 18446744073709551615, are held only as unsigned.
  if (number.is_number_unsigned()) {
    return static_cast<double>(number.get<Json::number_unsigned_t>());
  }
  const auto integer = number.get<Json::number_integer_t>();
  // From parsed text only literals with a minus sign arrive here, so a zero can only have been
  // "-0".
  return integer == 0 ? -0.0 : static_cast<double>(integer);
}

// `value` rounded to the nearest float. False when it rounds to an
// infinity, or to zero from a nonzero value.
bool NarrowToFloat(double value, float* out) {
  constexpr double kMax = std::numeric_limits<float>::max();
  // Halfway between the largest float and the next power of two: from here
  // on a value rounds to infinity.
  constexpr double kOverflow = 0x1.ffffffp127;
  const double magnitude = std::fabs(value);
  if (magnitude >= kOverflow) return false;
  // Between the largest float and the halfway point the nearest float is the largest one. It is
  // assigned outright because converting a double beyond the range of float is undefined in C++.
  if (magnitude > kMax) {
    *out = static_cast<float>(std::copysign(kMax, value));
    return true;
  }
  *out = static_cast<float>(value);
  // A zero result is accepted only from a zero: 1e-50 becomes 0 as a float and is refused, while
  // 0.0 and -0.0 pass.
  return *out != 0.0f || value == 0.0;
}

// Reads a notation, keeping the JSON pointer of the part being read for the
// failure text.
class NotationReader {
 public:
  // The map is borrowed and may be null. Without it, floats are narrowed from the parsed double
  // and failure lines quote numbers in the JSON library's form.
  explicit NotationReader(const NumberTexts* number_texts)
      : number_texts_(number_texts) {}

  // Depth starts at 0 and is passed down by value, so siblings do not add to each other's nesting.
  // `*value` is assigned only when a whole value has been read; a refusal leaves it as it was.
  bool Read(const Json& notation, EncodableValue* value) {
    return ReadValue(notation, value, 0);
  }

  // Moves the text out, so it is to be taken once, after Read has returned false.
  std::string TakeError() { return std::move(error_); }

 private:
  // A JSON pointer segment: a member name or an array index.
  struct Segment {
    // Null marks an array index. The pointer is borrowed and must outlive the Scope that pushed
    // it; the names used here are the literals in kReaders.
    const char* name;
    size_t index;
  };

  // Keeps path_ in step with the recursion: the segment is popped on every way out, early returns
  // included. Copying is deleted because a copy would pop a second segment.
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

  // The text of a number as written, if known.
  const std::string* NumberText(const Json& number) const {
    if (number_texts_ == nullptr) return nullptr;
    // Finds a number by its address, so callers must pass the element inside the parsed tree. A
    // copy would have another address and no text.
    const auto found = number_texts_->find(&number);
    return found == number_texts_->end() ? nullptr : &found->second;
  }

  // The JSON text of `value` for a failure line; a number as written.
  std::string Quoted(const Json& value) const {
    const std::string* text = NumberText(value);
    // ToJson escapes line breaks within strings, which keeps the failure text to one line.
    return Shortened(text != nullptr ? *text : ToJson(value));
  }

  // Spells out the path as it stands at the moment of the call, so it must run while the Scopes of
  // the faulty part are alive. For {"map":[[{"i32":1.5},null]]} the line ends in "(at
  // /map/0/0/i32)": entry 0, its key, the body of i32.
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

  // Handles the kinds that plain JSON can express and leaves the rest to ReadObject. Readers of
  // containers call back into this method, and Enter bounds how deep that goes.
  bool ReadValue(const Json& notation, EncodableValue* value, int depth) {
    if (notation.is_null()) {
      *value = EncodableValue();
      return true;
    }
    if (notation.is_boolean()) {
      *value = EncodableValue(notation.get<bool>());
      return true;
    }
    if (notation.is_string()) {
      *value = EncodableValue(notation.get<std::string>());
      return true;
    }
    if (notation.is_number()) {
      // Refused rather than guessed: 5 could be meant as an int32, an int64 or a double, which are
      // separate kinds in the encoded message.
      return Fail("a bare number " + Quoted(notation) +
                  " names no value kind; write {\"i32\":n}, "
                  "{\"i64\":\"n\"} or {\"f64\":n}");
    }
    if (notation.is_array()) {
      // `depth` is this call's own copy, so the added level counts for the elements below and not
      // for the caller's next element.
      if (!Enter(&depth, kListLevels)) return false;
      ValueList list;
      if (!ReadList(notation, &list, depth)) return false;
      *value = EncodableValue(std::move(list));
      return true;
    }
    if (notation.is_object()) return ReadObject(notation, value, depth);
    return Fail("unexpected JSON value");
  }

  // Adds the levels of one container to `*depth`; fails when the reader of
  // the standard format would find them too deep.
  bool Enter(int* depth, int levels) {
    *depth += levels;
    // Exactly kMaxDepth levels pass. Containers call this before they read their elements, so
    // input that is too deep is refused on the way down.
    if (*depth <= kMaxDepth) return true;
    return Fail("values nest deeper than the " + std::to_string(kMaxDepth) +
                " levels a message may hold");
  }

  bool ReadList(const Json& array, ValueList* list, int depth) {
    // Sized up front, so the element pointers handed to ReadValue stay valid throughout the loop.
    list->resize(array.size());
    for (size_t i = 0; i < list->size(); ++i) {
      Scope scope(this, i);
      if (!ReadValue(array[i], &(*list)[i], depth)) return false;
    }
    return true;
  }

  bool ReadObject(const Json& notation, EncodableValue* value, int depth) {
    // Also turns away {}, which would leave begin() below with nothing to point at.
    if (notation.size() != 1) {
      return Fail("a notation object must have exactly one member, not " +
                  std::to_string(notation.size()));
    }
    const std::string& kind = notation.begin().key();
    const Json& body = notation.begin().value();
    struct Reader {
      const char* name;
      bool (NotationReader::*read)(const Json&, EncodableValue*, int);
    };
    // Maps each member name to the method that reads its body. A new kind needs a row here and a
    // matching branch in NotationWriter. All readers share one signature, so those that hold no
    // nested values leave the depth parameter unnamed.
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
        // Uses the table's static literal as the path segment, and holds it while the body is
        // read, so failures inside name the kind.
        Scope scope(this, reader.name);
        return (this->*reader.read)(body, value, depth);
      }
    }
    return Fail("unknown notation object " + QuoteJson(kind));
  }

  bool ReadHexBody(const Json& body, std::vector<uint8_t>* bytes) {
    // Needed before get_ref below, which throws when the JSON value is not a string.
    if (!body.is_string()) {
      return Fail("expected a string of hex digits, got " + Quoted(body));
    }
    std::string error;
    if (!base::ParseHex(body.get_ref<const std::string&>(), bytes, &error)) {
      return Fail(error);
    }
    return true;
  }

  // Gives a string value, not a byte list, and takes any bytes. Bytes that happen to be UTF-8 are
  // written back in the plain form: {"strhex":"6162"} returns as "ab".
  bool ReadStrHex(const Json& body, EncodableValue* value, int) {
    std::vector<uint8_t> bytes;
    if (!ReadHexBody(body, &bytes)) return false;
    *value = EncodableValue(std::string(bytes.begin(), bytes.end()));
    return true;
  }

  bool ReadBytes(const Json& body, EncodableValue* value, int) {
    std::vector<uint8_t> bytes;
    if (!ReadHexBody(body, &bytes)) return false;
    *value = EncodableValue(std::move(bytes));
    return true;
  }

  bool ToInt32(const Json& number, int32_t* out) {
    int64_t integer = 0;
    // GetInt64 must succeed first, as the range tests read its result. 2147483648 fails the upper
    // bound, and 1.0 fails in GetInt64 because it is held as a double.
    if (!GetInt64(number, &integer) ||
        integer < std::numeric_limits<int32_t>::min() ||
        integer > std::numeric_limits<int32_t>::max()) {
      return Fail("expected an integer from -2147483648 to 2147483647, got " +
                  Quoted(number));
    }
    *out = static_cast<int32_t>(integer);
    return true;
  }

  bool ToInt64(const Json& text, int64_t* out) {
    const std::string* digits = text.get_ptr<const std::string*>();
    // from_chars takes an optional '-' and decimal digits only.
    if (digits == nullptr) return FailInt64(text);
    const char* last = digits->data() + digits->size();
    const auto parsed = std::from_chars(digits->data(), last, *out);
    // Both tests are needed. "9223372036854775808" and "" set an error code, while "12x" converts
    // 12 without an error and is caught only because parsing stopped before the end.
    if (parsed.ec != std::errc() || parsed.ptr != last) return FailInt64(text);
    return true;
  }

  bool FailInt64(const Json& text) {
    return Fail("expected decimal text of a 64-bit integer in a string, got " +
                Quoted(text));
  }

  // A number, or one of the texts for NaN and the infinities.
  template <typename Float>
  bool ToFloat(const Json& element, Float* out) {
    // A string other than the three special texts skips the number branch and ends at the failure
    // at the bottom, the same as an array or null.
    if (const std::string* text = element.get_ptr<const std::string*>()) {
      if (*text == kNan) {
        *out = std::numeric_limits<Float>::quiet_NaN();
        return true;
      }
      if (*text == kInfinity) {
        *out = std::numeric_limits<Float>::infinity();
        return true;
      }
      if (*text == kNegativeInfinity) {
        *out = -std::numeric_limits<Float>::infinity();
        return true;
      }
    } else if (element.is_number()) {
      if constexpr (std::is_same_v<Float, double>) {
        *out = DoubleOf(element);
        return true;
      } else {
        bool in_range;
        // Shows up with 1.0000000596046447754, which lies just above the midpoint between 1 and
        // the next float. As a double it rounds to exactly that midpoint, and narrowing then goes
        // to 1; read directly it gives the next float, about 1.00000012.
        if (const std::string* text = NumberText(element)) {
          // Read the text as a float directly: rounding through double
          // first could round twice.
          const char* last = text->data() + text->size();
          const auto parsed = std::from_chars(text->data(), last, *out);
          in_range = parsed.ec == std::errc() && parsed.ptr == last;
        } else {
          // Reached by integers, for which ParseJson keeps no text, and by every number when the
          // reader has no map.
          in_range = NarrowToFloat(DoubleOf(element), out);
        }
        if (in_range) return true;
        // Covers both ends: 1e39 is too large for a float, and 1e-50 would become zero.
        return Fail(Quoted(element) + " is out of the range of a float");
      }
    }
    return Fail(std::string("expected a number, \"nan\", \"inf\" or \"-inf\", "
                            "got ") +
                Quoted(element));
  }

  // Comes before any use of the body's size, because nlohmann reports size 1 for a number or a
  // string.
  bool ExpectArray(const Json& body) {
    if (body.is_array()) return true;
    return Fail("expected an array, got " + Quoted(body));
  }

  bool ReadInt32(const Json& body, EncodableValue* value, int) {
    int32_t number = 0;
    if (!ToInt32(body, &number)) return false;
    *value = EncodableValue(number);
    return true;
  }

  bool ReadInt64(const Json& body, EncodableValue* value, int) {
    int64_t number = 0;
    if (!ToInt64(body, &number)) return false;
    *value = EncodableValue(number);
    return true;
  }

  bool ReadDouble(const Json& body, EncodableValue* value, int) {
    double number = 0;
    if (!ToFloat(body, &number)) return false;
    *value = EncodableValue(number);
    return true;
  }

  template <typename T, typename Convert>
  bool ReadTypedList(const Json& body, EncodableValue* value, Convert convert) {
    // `convert` is the single-element method also used by the scalar kinds, so ranges and messages
    // agree between {"i32":n} and {"i32s":[n]}. A typed list adds no nesting level, since its
    // elements cannot hold values.
    if (!ExpectArray(body)) return false;
    std::vector<T> list(body.size());
    for (size_t i = 0; i < list.size(); ++i) {
      // Makes a fault name its element: in {"f32s":[1,"x"]} the path is /f32s/1.
      Scope scope(this, i);
      if (!(this->*convert)(body[i], &list[i])) return false;
    }
    *value = EncodableValue(std::move(list));
    return true;
  }

  bool ReadInt32List(const Json& body, EncodableValue* value, int) {
    return ReadTypedList<int32_t>(body, value, &NotationReader::ToInt32);
  }
  bool ReadInt64List(const Json& body, EncodableValue* value, int) {
    return ReadTypedList<int64_t>(body, value, &NotationReader::ToInt64);
  }
  bool ReadDoubleList(const Json& body, EncodableValue* value, int) {
    return ReadTypedList<double>(body, value, &NotationReader::ToFloat<double>);
  }
  bool ReadFloatList(const Json& body, EncodableValue* value, int) {
    return ReadTypedList<float>(body, value, &NotationReader::ToFloat<float>);
  }

  bool ReadMap(const Json& body, EncodableValue* value, int depth) {
    if (!ExpectArray(body)) return false;
    // One level for the whole map. The [key, value] arrays are only notation and are not counted.
    if (!Enter(&depth, kListLevels)) return false;
    ValueMap map;
    for (size_t i = 0; i < body.size(); ++i) {
      Scope scope(this, i);
      const Json& entry = body[i];
      // Settles that entry[0] and entry[1] exist before they are read below.
      if (!entry.is_array() || entry.size() != 2) {
        return Fail("expected a [key, value] pair, got " + Quoted(entry));
      }
      EncodableValue key;
      EncodableValue element;
      {
        Scope key_scope(this, size_t{0});
        if (!ReadValue(entry[0], &key, depth)) return false;
        // Tested inside key_scope, so the path points at the key, and before emplace, which relies
        // on the key order.
        if (HoldsNan(key)) return Fail("a map key holding a NaN has no order");
      }
      {
        Scope value_scope(this, size_t{1});
        if (!ReadValue(entry[1], &element, depth)) return false;
      }
      // Equality is that of the values, not of their texts: "a" and {"strhex":"61"} are the same
      // key. The message quotes the JSON entry because `key` has been moved from.
      if (!map.emplace(std::move(key), std::move(element)).second) {
        return Fail("duplicate map key " + Quoted(entry[0]));
      }
    }
    *value = EncodableValue(std::move(map));
    return true;
  }

  // Reads exactly `count` elements of a message's list form.
  bool ReadMessageList(const Json& body, size_t count, ValueList* list,
                       int depth) {
    if (!ExpectArray(body)) return false;
    // The exact length is what lets ReadOptions and ReadResponse pick out elements by index
    // afterwards.
    if (body.size() != count) {
      return Fail("expected " + std::to_string(count) + " elements, got " +
                  std::to_string(body.size()));
    }
    // Charges both levels of a message at once. A response at the top stands at 2, the map inside
    // it at 3 and the options inside it at 4.
    if (!Enter(&depth, kMessageLevels)) return false;
    return ReadList(body, list, depth);
  }

  bool FailElement(size_t index, const char* expected) {
    // ReadList has already popped the element's segment by the time its kind is checked, so it is
    // pushed again for the message.
    Scope scope(this, index);
    return Fail(std::string("expected ") + expected);
  }

  bool ReadOptions(const Json& body, EncodableValue* value, int depth) {
    ValueList list;
    if (!ReadMessageList(body, CoreFirebaseOptions::kListSize, &list, depth)) {
      return false;
    }
    for (size_t i = 0; i < list.size(); ++i) {
      const bool is_string = std::holds_alternative<std::string>(list[i]);
      // The first four elements must be strings; the later ones may also be null. Checking before
      // FromValueList gives a fault its own path, such as /options/2.
      if (i < 4 && !is_string) return FailElement(i, "a string");
      if (i >= 4 && !is_string && !list[i].IsNull()) {
        return FailElement(i, "a string or null");
      }
    }
    *value = CustomValue(CoreFirebaseOptions::FromValueList(list));
    return true;
  }

  bool ReadResponse(const Json& body, EncodableValue* value, int depth) {
    ValueList list;
    if (!ReadMessageList(body, CoreInitializeResponse::kListSize, &list,
                         depth)) {
      return false;
    }
    if (!std::holds_alternative<std::string>(list[0])) {
      return FailElement(0, "a string");
    }
    const auto* options = std::get_if<CustomValue>(&list[1]);
    // CustomValue can hold either message type, so the contained type is tested as well: a
    // {"response":[...]} in this place is refused. The pointer form of any_cast gives null on a
    // mismatch instead of throwing.
    if (options == nullptr ||
        std::any_cast<CoreFirebaseOptions>(&options->value()) == nullptr) {
      return FailElement(1, "an {\"options\":[...]} message");
    }
    if (!list[2].IsNull() && !std::holds_alternative<bool>(list[2])) {
      return FailElement(2, "true, false or null");
    }
    // An empty map must still be written as {"map":[]}; null is not taken in its place.
    if (!std::holds_alternative<ValueMap>(list[3])) {
      return FailElement(3, "a {\"map\":[...]}");
    }
    *value = CustomValue(CoreInitializeResponse::FromValueList(list));
    return true;
  }

  const NumberTexts* const number_texts_;
  // Segments from the outermost part to the one being read; only Scope changes it.
  std::vector<Segment> path_;
  std::string error_;
};

// Writes the canonical notation. Numbers are written here, not by the JSON
// library: in the shortest text that reads back to the same double (or
// float), as std::to_chars writes it.
class NotationWriter {
 public:
  // Keeps a reference to the caller's string and appends as it goes, so a failed Write leaves
  // partial text there.
  explicit NotationWriter(std::string* out) : out_(*out) {}

  // Returns false only when a custom value has no notation, possibly deep inside a list or map;
  // List, Map and Custom pass that result up at once.
  bool Write(const EncodableValue& value) {
    if (std::holds_alternative<std::monostate>(value)) {
      out_ += "null";
    } else if (const auto* b = std::get_if<bool>(&value)) {
      out_ += *b ? "true" : "false";
    } else if (const auto* i32 = std::get_if<int32_t>(&value)) {
      Open("i32");
      out_ += std::to_string(*i32);
      Close();
    } else if (const auto* i64 = std::get_if<int64_t>(&value)) {
      Open("i64");
      Int64Text(*i64);
      Close();
    } else if (const auto* d = std::get_if<double>(&value)) {
      Open("f64");
      Float(*d);
      Close();
    } else if (const auto* s = std::get_if<std::string>(&value)) {
      // AppendJsonString would put U+FFFD in place of bytes that are not UTF-8 and lose them. Hex
      // keeps them: the single byte 0x80 becomes {"strhex":"80"}.
      if (IsValidUtf8(*s)) {
        AppendJsonString(*s, &out_);
      } else {
        Open("strhex");
        Hex(reinterpret_cast<const uint8_t*>(s->data()), s->size());
        Close();
      }
    } else if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&value)) {
      Open("u8");
      Hex(bytes->data(), bytes->size());
      Close();
    } else if (const auto* i32s = std::get_if<std::vector<int32_t>>(&value)) {
      TypedList("i32s", *i32s,
                [this](int32_t n) { out_ += std::to_string(n); });
    } else if (const auto* i64s = std::get_if<std::vector<int64_t>>(&value)) {
      TypedList("i64s", *i64s, [this](int64_t n) { Int64Text(n); });
    } else if (const auto* f64s = std::get_if<std::vector<double>>(&value)) {
      TypedList("f64s", *f64s, [this](double n) { Float(n); });
    } else if (const auto* f32s = std::get_if<std::vector<float>>(&value)) {
      TypedList("f32s", *f32s, [this](float n) { Float(n); });
    } else if (const auto* list = std::get_if<ValueList>(&value)) {
      return List(*list);
    } else if (const auto* map = std::get_if<ValueMap>(&value)) {
      return Map(*map);
    } else if (const auto* custom = std::get_if<CustomValue>(&value)) {
      return Custom(*custom);
    }
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  // {"kind": ... }
  void Open(const char* kind) {
    out_ += "{\"";
    out_ += kind;
    out_ += "\":";
  }
  void Close() { out_ += '}'; }

  void Int64Text(int64_t n) {
    // Quoted because ToInt64 accepts only a string.
    out_ += '"';
    out_ += std::to_string(n);
    out_ += '"';
  }

  void Hex(const uint8_t* bytes, size_t size) {
    out_ += '"';
    base::AppendHex(bytes, size, &out_);
    out_ += '"';
  }

  // A number, or "nan", "inf", "-inf", which JSON numbers cannot be.
  template <typename Number>
  void Float(Number number) {
    if (std::isnan(number)) {
      out_ += QuoteJson(kNan);
    } else if (std::isinf(number)) {
      out_ += QuoteJson(number > 0 ? kInfinity : kNegativeInfinity);
    } else {
      // The shortest text of a double takes at most 24 characters, as in -2.2250738585072014e-308,
      // so 64 are enough and the error code need not be read. A double 1.0 is written as 1, which
      // the reader parses as an integer and DoubleOf turns back into 1.0; -0.0 is written as -0
      // and keeps its sign the same way.
      char buffer[64];
      const auto result =
          std::to_chars(buffer, buffer + sizeof(buffer), number);
      out_.append(buffer, result.ptr);
    }
  }

  template <typename T, typename WriteElement>
  void TypedList(const char* kind, const std::vector<T>& list,
                 WriteElement write_element) {
    Open(kind);
    out_ += '[';
    for (size_t i = 0; i < list.size(); ++i) {
      if (i > 0) out_ += ',';
      write_element(list[i]);
    }
    out_ += ']';
    Close();
  }

  // Writes a bare array with no kind around it. Custom uses it for message fields too, which gives
  // the form that ReadMessageList expects.
  bool List(const ValueList& list) {
    out_ += '[';
    for (size_t i = 0; i < list.size(); ++i) {
      if (i > 0) out_ += ',';
      if (!Write(list[i])) return false;
    }
    out_ += ']';
    return true;
  }

  bool Map(const ValueMap& map) {
    Open("map");
    out_ += '[';
    bool first = true;
    // Entries come out in the map's own key order, so two notations that list the same pairs in
    // different orders lead to the same text.
    for (const auto& [key, element] : map) {
      if (!first) out_ += ',';
      first = false;
      out_ += '[';
      if (!Write(key)) return false;
      out_ += ',';
      if (!Write(element)) return false;
      out_ += ']';
    }
    out_ += ']';
    Close();
    return true;
  }

  bool Custom(const CustomValue& custom) {
    const char* kind;
    ValueList fields;
    // Tries the known message types in turn. Another type needs a branch here and a row in
    // kReaders to be both written and read.
    if (const auto* options =
            std::any_cast<CoreFirebaseOptions>(&custom.value())) {
      kind = "options";
      fields = options->ToValueList();
    } else if (const auto* response =
                   std::any_cast<CoreInitializeResponse>(&custom.value())) {
      kind = "response";
      fields = response->ToValueList();
    } else {
      error_ = std::string("value notation: a custom value of type ") +
               custom.type().name() + " has no notation";
      return false;
    }
    Open(kind);
    if (!List(fields)) return false;
    Close();
    return true;
  }

  std::string& out_;
  std::string error_;
};

}  // namespace

// `number_texts`, when given, must come from the parse that made this same `notation` tree, since
// its keys are addresses in it.
bool NotationToValue(const Json& notation, EncodableValue* value,
                     std::string* error, const NumberTexts* number_texts) {
  try {
    NotationReader reader(number_texts);
    if (reader.Read(notation, value)) return true;
    *error = reader.TakeError();
  } catch (const std::exception& failure) {
    // The element checks above come first; this is a backstop for the
    // message types' own checks and for running out of memory.
    *error = std::string("value notation: ") + failure.what();
  }
  return false;
}

bool ValueToNotation(const EncodableValue& value, std::string* notation_text,
                     std::string* error) {
  try {
    // The writer only appends, so old text must go first. After a failure the string holds
    // whatever was written up to that point.
    notation_text->clear();
    NotationWriter writer(notation_text);
    if (writer.Write(value)) return true;
    *error = writer.error();
  } catch (const std::exception& failure) {
    *error = std::string("value notation: ") + failure.what();
  }
  return false;
}

bool EncodeNotation(std::string_view notation_text, std::vector<uint8_t>* bytes,
                    std::string* error) {
  // Both locals live until reading is done, and `notation` is not moved or changed in between,
  // which keeps the addresses in `number_texts` valid.
  Json notation;
  NumberTexts number_texts;
  if (!ParseJson(notation_text, &notation, error, &number_texts)) return false;
  EncodableValue value;
  if (!NotationToValue(notation, &value, error, &number_texts)) return false;
  try {
    // The stream writer appends, so bytes of an earlier message would otherwise stay in front.
    // Cleared only now, so text that fails to parse or read leaves `*bytes` untouched.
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

bool DecodeValue(const uint8_t* bytes, size_t size, EncodableValue* value,
                 std::string* error) {
  // Malformed or truncated bytes surface as exceptions from the serializer; the catch below turns
  // them into the error text.
  try {
    // Reads exactly as StandardMessageCodec does, but reports a failure of a
    // firebase_core body here instead of printing it.
    flutter::ByteBufferStreamReader reader(bytes, size);
    *value = PigeonInternalCodecSerializer::GetInstance().ReadValue(&reader);
    return true;
  } catch (const std::exception& failure) {
    *error = std::string("undecodable message: ") +
             firebase_core_windows::FailureText(failure);
    return false;
  }
}

bool DecodeToNotation(const uint8_t* bytes, size_t size,
                      std::string* notation_text, std::string* error) {
  EncodableValue value;
  // The && keeps a value that failed to decode from being written, and leaves the decoder's error
  // text in place.
  return DecodeValue(bytes, size, &value, error) &&
         ValueToNotation(value, notation_text, error);
}

}  // namespace stand_in
