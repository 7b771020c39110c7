#include "stand_in/common/json.h"

#include <charconv>
#include <cstddef>
#include <exception>
#include <limits>
#include <memory>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

namespace stand_in {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// nlohmann's SAX events built into a Json value the way its own DOM parser
// does, with the limits of json.h: depth, duplicate keys and double range are
// checked as the events arrive, so that refused input is never built whole.
class CheckedDomBuilder {
 public:
  // Keeps the text of each double, in the order read, when `number_texts`
  // is given.
  CheckedDomBuilder(Json* root, std::vector<std::string>* number_texts)
      : root_(root), number_texts_(number_texts) {}

  const std::string& error() const { return error_; }

  bool null() { return Put(nullptr) != nullptr; }
  bool boolean(bool value) { return Put(value) != nullptr; }
  bool number_integer(Json::number_integer_t value) {
    return Put(value) != nullptr;
  }
  bool number_unsigned(Json::number_unsigned_t value) {
    return Put(value) != nullptr;
  }
  // `text` is the number as written. nlohmann reads it with strtod and
  // takes an overflow as infinity; from_chars tells both ways out of range.
  bool number_float(Json::number_float_t value, const std::string& text) {
    double checked = 0.0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, checked);
    if (result.ec != std::errc() || result.ptr != end) {
      return Fail("number out of the range of a double: " + text);
    }
    if (number_texts_ != nullptr) number_texts_->push_back(text);
    return Put(value) != nullptr;
  }
  bool string(std::string& value) { return Put(std::move(value)) != nullptr; }
  bool binary(Json::binary_t&) { return Fail("binary value"); }

  bool start_object(std::size_t) { return Open(Json::object()); }
  bool key(std::string& name) {
    Frame& frame = stack_.back();
    auto& members = *frame.container->get_ptr<Json::object_t*>();
    if (IsDuplicate(frame, members, name)) {
      return Fail("duplicate member name " + QuoteJson(name));
    }
    // The check above is the only one needed: ordered_map's own insertion
    // would search the members again, which costs n squared on a wide
    // object.
    auto& storage = static_cast<Json::object_t::Container&>(members);
    storage.emplace_back(std::move(name), nullptr);
    frame.next_member = &storage.back().second;
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(Json::array()); }
  bool end_array() { return Close(); }

  bool parse_error(std::size_t, const std::string&,
                   const Json::exception& failure) {
    // "[json.exception.parse_error.101] parse error at ...": the part after
    // the bracket.
    std::string_view what = failure.what();
    const size_t bracket = what.find("] ");
    if (bracket != std::string_view::npos) what.remove_prefix(bracket + 2);
    // The text read last, which it may quote, need not be UTF-8.
    if (!IsValidUtf8(what)) what = what.substr(0, what.find("; last read"));
    return Fail(std::string(what));
  }

 private:
  // An open array or object.
  struct Frame {
    explicit Frame(Json* opened) : container(opened) {}

    Json* container;
    // Where an object's next value goes (the member last named).
    Json* next_member = nullptr;
    // The member names of a wide object, built once it has kSmallObject.
    std::unique_ptr<std::unordered_set<std::string>> names;
  };

  // Objects up to this many members are searched for a duplicate directly.
  static constexpr size_t kSmallObject = 8;

  bool Fail(std::string what) {
    if (error_.empty()) error_ = std::move(what);
    return false;
  }

  static bool IsDuplicate(Frame& frame, const Json::object_t& members,
                          const std::string& name) {
    if (!frame.names && members.size() < kSmallObject) {
      for (const auto& member : members) {
        if (member.first == name) return true;
      }
      return false;
    }
    if (!frame.names) {
      frame.names = std::make_unique<std::unordered_set<std::string>>();
      for (const auto& member : members) frame.names->insert(member.first);
    }
    return !frame.names->insert(name).second;
  }

  // Places `value` where the next value goes; null after a failure.
  Json* Put(Json&& value) {
    if (stack_.empty()) {
      *root_ = std::move(value);
      return root_;
    }
    Frame& frame = stack_.back();
    if (frame.container->is_array()) {
      auto& elements = *frame.container->get_ptr<Json::array_t*>();
      elements.push_back(std::move(value));
      return &elements.back();
    }
    *frame.next_member = std::move(value);
    return frame.next_member;
  }

  bool Open(Json&& container) {
    if (stack_.size() >= static_cast<size_t>(kMaxJsonDepth)) {
      return Fail("values nest deeper than " + std::to_string(kMaxJsonDepth) +
                  " levels");
    }
    Json* placed = Put(std::move(container));
    stack_.emplace_back(placed);
    return true;
  }

  bool Close() {
    stack_.pop_back();
    return true;
  }

  Json* const root_;
  std::vector<std::string>* const number_texts_;
  std::vector<Frame> stack_;
  std::string error_;
};

// Pairs the doubles of `value`, in the order in which they were read (the
// tree's order: arrays and objects keep it), with their texts.
void MapNumberTexts(const Json& value, std::vector<std::string>& texts,
                    size_t* next, NumberTexts* out) {
  if (value.is_number_float()) {
    (*out)[&value] = std::move(texts[(*next)++]);
  } else if (value.is_array() || value.is_object()) {
    // At most kMaxJsonDepth deep.
    for (const Json& element : value) MapNumberTexts(element, texts, next, out);
  }
}

}  // namespace

bool ParseJson(std::string_view text, Json* value, std::string* error,
               NumberTexts* number_texts) {
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    *error = "JSON: a byte order mark is not JSON";
    return false;
  }
  try {
    *value = Json();
    std::vector<std::string> texts;
    CheckedDomBuilder builder(value, number_texts ? &texts : nullptr);
    if (Json::sax_parse(text.begin(), text.end(), &builder)) {
      if (number_texts != nullptr) {
        number_texts->clear();
        size_t next = 0;
        MapNumberTexts(*value, texts, &next, number_texts);
      }
      return true;
    }
    *error = "JSON: " + builder.error();
  } catch (const std::exception& failure) {
    // Running out of memory.
    *error = std::string("JSON: ") + failure.what();
  }
  return false;
}

std::string ToJson(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void AppendJsonString(std::string_view text, std::string* out) {
  out->append(ToJson(Json(std::string(text))));
}

std::string QuoteJson(std::string_view text) {
  return ToJson(Json(std::string(text)));
}

bool IsValidUtf8(std::string_view text) {
  try {
    // The strict writer refuses exactly the strings that are not UTF-8.
    Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::strict);
    return true;
  } catch (const Json::type_error&) {
    return false;
  }
}

bool GetInt64(const Json& value, int64_t* out) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<Json::number_unsigned_t>();
    if (number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return false;
    }
    *out = static_cast<int64_t>(number);
    return true;
  }
  if (value.is_number_integer()) {
    *out = value.get<Json::number_integer_t>();
    return true;
  }
  return false;
}

}  // namespace stand_in
