/*
 * Checks that failures of the standard library and of this plugin's own accessors end up with the
 * same protocol texts, and that the accessors return the element itself when nothing is wrong.
 */
#include "core_plugin/protocol_failure.h"

#include <gtest/gtest.h>

#include <any>
#include <stdexcept>
#include <string>
#include <variant>

namespace firebase_core_windows {
namespace {

template <typename Raise>
std::string TextOf(Raise&& raise) {
  try {
    raise();
  } catch (const std::exception& failure) {
    // Converting to std::string copies the text while the exception is still alive.
    return FailureText(failure);
  }
  return "nothing raised";
}

TEST(FailureTextTest, StandardFailuresGetProtocolTexts) {
  const std::variant<int, std::string> holds_int = 1;
  const std::any holds_int_any = 1;
  const flutter::ValueList empty;
  const flutter::EncodableValue int_value(int32_t{1});

  EXPECT_EQ(TextOf([&] { (void)std::get<std::string>(holds_int); }),
            "bad variant access");
  EXPECT_EQ(TextOf([&] { (void)std::any_cast<std::string>(holds_int_any); }),
            "Bad any_cast");
  EXPECT_EQ(TextOf([&] { (void)ElementAt(empty, 0); }),
            "invalid vector subscript");
  EXPECT_EQ(TextOf([&] { (void)ContentAs<std::string>(int_value); }),
            "bad variant access");
  // An unrelated exception keeps its own message.
  EXPECT_EQ(TextOf([] { throw std::runtime_error("app failed"); }),
            "app failed");
}

TEST(FailureTextTest, CheckedAccessReturnsTheElement) {
  const flutter::ValueList list{flutter::EncodableValue("a"),
                                flutter::EncodableValue(true)};
  // Equal addresses prove that a reference into the list comes back, not a copy.
  EXPECT_EQ(&ElementAt(list, 1), &list[1]);
  EXPECT_TRUE(ContentAs<bool>(ElementAt(list, 1)));
  // Index 2 equals the size, the first position that must be refused.
  EXPECT_EQ(TextOf([&] { (void)ElementAt(list, 2); }),
            "invalid vector subscript");
}

}  // namespace
}  // namespace firebase_core_windows
