// Failures raised while the firebase_core messages and requests are read.
//
// Their texts are part of the channel protocol: the Dart side receives them as
// the first element of an error envelope, so they must be exactly these bytes
// whatever the standard library would have said. Every check in this plugin
// raises a ProtocolFailure carrying one of the three texts, and FailureText
// maps the standard library's own failures of the same kinds onto the same
// texts in one place.

#ifndef CORE_PLUGIN_PROTOCOL_FAILURE_H_
#define CORE_PLUGIN_PROTOCOL_FAILURE_H_

#include <cstddef>
#include <exception>
#include <variant>

#include "engine_client/encodable_value.h"

namespace firebase_core_windows {

// A value or a request element of the wrong alternative.
inline constexpr char kBadVariantAccess[] = "bad variant access";
// A custom value holding an object of another type.
inline constexpr char kBadAnyCast[] = "Bad any_cast";
// An element position past the end of a list.
inline constexpr char kInvalidVectorSubscript[] = "invalid vector subscript";

// Carries one of the texts above. Holds a pointer to static text only, so
// copying and raising it never allocates.
class ProtocolFailure : public std::exception {
 public:
  // REQUIRES: `text` has static storage duration.
  explicit ProtocolFailure(const char* text) noexcept : text_(text) {}
  const char* what() const noexcept override { return text_; }

 private:
  const char* text_;
};

// The protocol text of `failure`: "bad variant access" for any
// std::bad_variant_access, "Bad any_cast" for any std::bad_any_cast, and
// what() for everything else (including ProtocolFailure).
const char* FailureText(const std::exception& failure) noexcept;

// The element at `index`; ProtocolFailure(kInvalidVectorSubscript) when the
// list is shorter.
const flutter::EncodableValue& ElementAt(const flutter::ValueList& list,
                                         size_t index);

// The content of `value` as alternative T; ProtocolFailure(kBadVariantAccess)
// when the value holds another alternative.
template <typename T>
const T& ContentAs(const flutter::EncodableValue& value) {
  const T* content = std::get_if<T>(&value);
  if (content == nullptr) throw ProtocolFailure(kBadVariantAccess);
  return *content;
}
template <typename T>
T& ContentAs(flutter::EncodableValue& value) {
  return const_cast<T&>(
      ContentAs<T>(static_cast<const flutter::EncodableValue&>(value)));
}

}  // namespace firebase_core_windows

#endif  // CORE_PLUGIN_PROTOCOL_FAILURE_H_
