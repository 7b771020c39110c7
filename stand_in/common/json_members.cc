/*
 * Reads single members of a JSON object into typed C++ values, one call for each member. A read
 * looks the member up through Get, tests its kind, and only then writes the caller's output. Every
 * refusal passes through Fail, which fills the error text shared by all reads and returns false,
 * so callers can join reads with && and stop at the first fault.
 */
#include "stand_in/common/json_members.h"

#include <utility>

#include "stand_in/common/hex.h"

namespace stand_in {

bool MemberReader::Int64(const char* key, int64_t* out) {
  const JsonValue* value = Get(key);
  if (value == nullptr) return false;
  if (!value->is_int64()) return Fail(key, "must be an integer");
  *out = value->int64_value();
  return true;
}

bool MemberReader::Bool(const char* key, bool* out) {
  const JsonValue* value = Get(key);
  if (value == nullptr) return false;
  if (!value->is_bool()) return Fail(key, "must be true or false");
  *out = value->bool_value();
  return true;
}

bool MemberReader::String(const char* key, std::string* out) {
  const JsonValue* value = Get(key);
  if (value == nullptr) return false;
  if (!value->is_string()) return Fail(key, "must be a string");
  *out = value->string_value();
  return true;
}

bool MemberReader::Strings(const char* key, std::vector<std::string>* out) {
  const JsonValue* value = Get(key);
  if (value == nullptr) return false;
  if (!value->is_array()) return Fail(key, "must be a list of strings");
  // Cleared before the elements are tested: a fault at the third element leaves the first two
  // strings in `*out`, so a caller must not use it after false.
  out->clear();
  out->reserve(value->array().size());
  for (const JsonValue& element : value->array()) {
    if (!element.is_string()) return Fail(key, "must be a list of strings");
    out->push_back(element.string_value());
  }
  return true;
}

bool MemberReader::Ints(const char* key, size_t count,
                        std::vector<int64_t>* out) {
  const JsonValue* value = Get(key);
  if (value == nullptr) return false;
  if (!value->is_array()) return Fail(key, "must be a list of integers");
  // The length is tested before `*out` is touched, so a list of the wrong length leaves the old
  // contents in place.
  if (count != kAnyCount && value->array().size() != count) {
    return Fail(key, "must hold " + std::to_string(count) + " integers");
  }
  out->clear();
  out->reserve(value->array().size());
  for (const JsonValue& element : value->array()) {
    if (!element.is_int64()) return Fail(key, "must be a list of integers");
    out->push_back(element.int64_value());
  }
  return true;
}

bool MemberReader::Bytes(const char* key,
                         std::optional<std::vector<uint8_t>>* out) {
  const JsonValue* value = Get(key);
  if (value == nullptr) return false;
  // Null is a successful read of no bytes, distinct from a missing member, which Get has already
  // refused, and from "", which is a string.
  if (value->is_null()) {
    out->reset();
    return true;
  }
  if (!value->is_string()) return Fail(key, "must be hex text or null");
  // Parsed into a local first, so bad hex leaves `*out` as it was.
  std::vector<uint8_t> bytes;
  std::string hex_error;
  if (!ParseHex(value->string_value(), &bytes, &hex_error)) {
    return Fail(key, hex_error);
  }
  *out = std::move(bytes);
  return true;
}

// Assigns over the error text rather than adding to it: if a caller reads on after a fault, the
// later fault replaces the first.
bool MemberReader::Fail(const char* key, std::string_view what) {
  *error_ = context_ + ": member \"" + key + "\" ";
  error_->append(what);
  return false;
}

// Has already recorded the fault when it returns null, so the typed reads just return false.
const JsonValue* MemberReader::Get(const char* key) {
  const JsonValue* value = object_.Find(key);
  if (value == nullptr) Fail(key, "is missing");
  return value;
}

}  // namespace stand_in
