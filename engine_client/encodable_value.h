// The value that every platform-channel message carries in memory: a tagged
// union of fourteen alternatives. The order of the alternatives is part of the
// wire contract: it fixes the value order (and so the order of map entries on
// the wire) and maps onto the standard wire tags.
//
// A value owns its content; copies are deep. Typed access goes through
// std::get and throws std::bad_variant_access for an alternative the value does
// not hold.

#ifndef ENGINE_CLIENT_ENCODABLE_VALUE_H_
#define ENGINE_CLIENT_ENCODABLE_VALUE_H_

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

namespace flutter {

class EncodableValue;

using ValueList = std::vector<EncodableValue>;
using ValueMap = std::map<EncodableValue, EncodableValue>;

// An object of any copyable type together with its run-time type identity.
// Only a serializer extension can put one on the wire. Two custom values order
// and compare by the identity of the value object (its storage location), not
// by content.
class CustomValue {
 public:
  template <typename T>
  explicit CustomValue(T value) : value_(std::move(value)) {}
  ~CustomValue() = default;

  CustomValue(const CustomValue&) = default;
  CustomValue& operator=(const CustomValue&) = default;
  CustomValue(CustomValue&&) = default;
  CustomValue& operator=(CustomValue&&) = default;

  // The held object, for std::any_cast; the non-const form lets a receiver
  // take the object over instead of copying it.
  const std::any& value() const { return value_; }
  std::any& value() { return value_; }
  const std::type_info& type() const { return value_.type(); }

  friend bool operator<(const CustomValue& a, const CustomValue& b) {
    return std::less<const CustomValue*>()(&a, &b);
  }
  friend bool operator==(const CustomValue& a, const CustomValue& b) {
    return &a == &b;
  }

 private:
  std::any value_;
};

namespace internal {
// Index order is fixed; see the header comment.
using EncodableValueVariant =
    std::variant<std::monostate,        // 0 null
                 bool,                  // 1
                 int32_t,               // 2
                 int64_t,               // 3
                 double,                // 4
                 std::string,           // 5 UTF-8 by convention
                 std::vector<uint8_t>,  // 6 byte list
                 std::vector<int32_t>,  // 7
                 std::vector<int64_t>,  // 8
                 std::vector<double>,   // 9
                 ValueList,             // 10
                 ValueMap,              // 11
                 CustomValue,           // 12
                 std::vector<float>>;   // 13
}  // namespace internal

class EncodableValue : public internal::EncodableValueVariant {
 public:
  using super = internal::EncodableValueVariant;
  using super::super;
  using super::operator=;

  EncodableValue() = default;

  // A string literal is a string, not a bool.
  EncodableValue(const char* string) : super(std::string(string)) {}
  EncodableValue& operator=(const char* string) {
    super::operator=(std::string(string));
    return *this;
  }

  EncodableValue(const EncodableValue&) = default;
  EncodableValue(EncodableValue&&) = default;
  EncodableValue& operator=(const EncodableValue&) = default;
  EncodableValue& operator=(EncodableValue&&) = default;

  // Lists and maps nested to any depth are released without deep recursion,
  // so that a value built deeply by code cannot exhaust the stack.
  ~EncodableValue() {
    // By index: cheaper than by type where little is inlined.
    const size_t alternative = index();
    if (alternative == 10 || alternative == 11) ReleaseNestedContent();
  }

  bool IsNull() const { return index() == 0; }

  // Value order: by alternative index, then within the alternative. For
  // doubles this is the less-than comparison (a NaN orders with nothing);
  // strings and byte lists compare as unsigned bytes; lists lexicographically;
  // maps over their entries in key order, key first; custom values by
  // identity. Equality is element-wise with each alternative's own ==. Both
  // walk nested lists and maps without recursion.
  friend bool operator<(const EncodableValue& a, const EncodableValue& b);
  friend bool operator==(const EncodableValue& a, const EncodableValue& b);
  friend bool operator>(const EncodableValue& a, const EncodableValue& b) {
    return b < a;
  }
  friend bool operator<=(const EncodableValue& a, const EncodableValue& b) {
    return !(b < a);
  }
  friend bool operator>=(const EncodableValue& a, const EncodableValue& b) {
    return !(a < b);
  }
  friend bool operator!=(const EncodableValue& a, const EncodableValue& b) {
    return !(a == b);
  }

 private:
  // Destroys the elements of a held list or map; past a fixed depth the
  // content is handed to the outermost release on this thread instead.
  void ReleaseNestedContent() noexcept;
};

}  // namespace flutter

#endif  // ENGINE_CLIENT_ENCODABLE_VALUE_H_
