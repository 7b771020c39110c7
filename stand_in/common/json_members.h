// Typed reads of the members of one JSON object, as both ends of the peer
// protocol read their lines. The first fault is written to the caller's error
// text as `<context>: member "<key>" <what>` and the read fails.

#ifndef STAND_IN_COMMON_JSON_MEMBERS_H_
#define STAND_IN_COMMON_JSON_MEMBERS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stand_in/common/json.h"

namespace stand_in {

// Borrows the object and the error text; both must outlive the reader.
class MemberReader {
 public:
  static constexpr size_t kAnyCount = static_cast<size_t>(-1);

  MemberReader(const JsonValue& object, std::string context, std::string* error)
      : object_(object), context_(std::move(context)), error_(error) {}

  bool Int64(const char* key, int64_t* out);
  bool Bool(const char* key, bool* out);
  bool String(const char* key, std::string* out);
  bool Strings(const char* key, std::vector<std::string>* out);
  // A list of integers; when `count` is not kAnyCount it must hold exactly
  // that many.
  bool Ints(const char* key, size_t count, std::vector<int64_t>* out);
  // Hex text, or null for absent bytes.
  bool Bytes(const char* key, std::optional<std::vector<uint8_t>>* out);

  bool Has(const char* key) const { return object_.Find(key) != nullptr; }

  // Records a fault of member `key`; returns false.
  bool Fail(const char* key, std::string_view what);

 private:
  const JsonValue* Get(const char* key);

  const JsonValue& object_;
  const std::string context_;
  std::string* const error_;
};

}  // namespace stand_in

#endif  // STAND_IN_COMMON_JSON_MEMBERS_H_
