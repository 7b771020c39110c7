/*
 * Checks the rules that code holding or sorting these values relies on: which index an alternative
 * has, how two values order and compare equal, that copies share no content, and that very deep
 * nesting can be compared and released. Most cases build values through the implicit conversions
 * and then use the comparison operators, which all end in the same iterative walk, run either for
 * order or for equality. Two helpers supply the input, one giving a value per alternative and one
 * wrapping a leaf in many containers.
 */
#include "engine_client/encodable_value.h"

#include <any>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "gtest/gtest.h"

namespace flutter {
namespace {

// One value of each alternative, in alternative order.
std::vector<EncodableValue> OnePerAlternative() {
  // The position in this list must equal the variant index, since the tests below use it as the
  // expected index. The number -100 appears as int32, int64 and double, so only the alternative
  // can order those three.
  return {
      EncodableValue(),
      EncodableValue(true),
      EncodableValue(int32_t{-100}),
      EncodableValue(int64_t{-100}),
      EncodableValue(-100.0),
      EncodableValue(""),
      EncodableValue(std::vector<uint8_t>{}),
      EncodableValue(std::vector<int32_t>{}),
      EncodableValue(std::vector<int64_t>{}),
      EncodableValue(std::vector<double>{}),
      EncodableValue(ValueList{}),
      EncodableValue(ValueMap{}),
      EncodableValue(CustomValue(1)),
      EncodableValue(std::vector<float>{}),
  };
}

TEST(EncodableValueTest, AlternativesKeepTheirIndex) {
  const std::vector<EncodableValue> values = OnePerAlternative();
  // Adding an alternative without extending the helper stops the test here, before the loop can
  // pass on an incomplete list.
  ASSERT_EQ(values.size(), std::variant_size_v<EncodableValue::super>);
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(values[i].index(), i);
  }
  EXPECT_TRUE(values[0].IsNull());
  EXPECT_TRUE(std::holds_alternative<std::string>(EncodableValue("text")));
}

TEST(EncodableValueTest, DifferentAlternativesOrderByIndex) {
  const std::vector<EncodableValue> values = OnePerAlternative();
  for (size_t i = 0; i < values.size(); ++i) {
    for (size_t j = 0; j < values.size(); ++j) {
      SCOPED_TRACE(std::to_string(i) + " against " + std::to_string(j));
      EXPECT_EQ(values[i] < values[j], i < j);
      // On the diagonal both sides are the same object, which is why the custom value at index 12
      // equals itself.
      EXPECT_EQ(values[i] == values[j], i == j);
    }
  }
}

TEST(EncodableValueTest, OrderWithinAlternatives) {
  ValueMap one_two{{int32_t{1}, int32_t{2}}};
  ValueMap one_three{{int32_t{1}, int32_t{3}}};
  ValueMap two_zero{{int32_t{2}, int32_t{0}}};
  ValueMap one_two_three_four{{int32_t{1}, int32_t{2}},
                              {int32_t{3}, int32_t{4}}};
  struct Case {
    const char* name;
    EncodableValue lesser;
    EncodableValue greater;
  };
  // Each pair is built so that one rule decides it. In "double list" 1.0 against 1.5 settles the
  // result before the lengths 2 and 1 matter. In "list elements by alternative" int64 9 is less
  // than double 1.0 because index 3 comes before 4. In "map key before value" key 1 against 2
  // decides, although the values 3 and 0 point the other way.
  const Case kCases[] = {
      {"bool", false, true},
      {"int32", int32_t{-5}, int32_t{3}},
      {"int64", std::numeric_limits<int64_t>::min(), int64_t{0}},
      {"double", -1.5, 0.25},
      {"double infinity", 1e300, std::numeric_limits<double>::infinity()},
      {"string", "abc", "abd"},
      {"string prefix", "ab", "abc"},
      {"string bytes are unsigned", "\x7f", "\x80"},
      {"empty string first", "", "\x01"},
      {"byte list unsigned", std::vector<uint8_t>{0x7f},
       std::vector<uint8_t>{0x80}},
      {"byte list prefix", std::vector<uint8_t>{1}, std::vector<uint8_t>{1, 0}},
      {"int32 list signed", std::vector<int32_t>{-1}, std::vector<int32_t>{0}},
      {"int32 list prefix", std::vector<int32_t>{4},
       std::vector<int32_t>{4, -9}},
      {"int64 list", std::vector<int64_t>{1, -2}, std::vector<int64_t>{1, 2}},
      {"double list", std::vector<double>{1.0, 2.0}, std::vector<double>{1.5}},
      {"float list", std::vector<float>{-1.0f}, std::vector<float>{-0.5f}},
      {"float list prefix", std::vector<float>{}, std::vector<float>{0.0f}},
      {"list", ValueList{int32_t{1}, "z"}, ValueList{int32_t{2}}},
      {"list prefix", ValueList{int32_t{1}}, ValueList{int32_t{1}, 0.0}},
      {"list elements by alternative", ValueList{int64_t{9}}, ValueList{1.0}},
      {"map value after equal key", one_two, one_three},
      {"map key before value", one_three, two_zero},
      {"map prefix", one_two, one_two_three_four},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.lesser < c.greater);
    EXPECT_FALSE(c.greater < c.lesser);
    EXPECT_FALSE(c.lesser == c.greater);
    EXPECT_TRUE(c.lesser != c.greater);
    EXPECT_TRUE(c.greater > c.lesser);
    EXPECT_TRUE(c.lesser <= c.greater);
    EXPECT_FALSE(c.lesser >= c.greater);
    EXPECT_FALSE(c.lesser < c.lesser);
    EXPECT_TRUE(c.lesser == c.lesser);
  }
}

TEST(EncodableValueTest, NanOrdersWithNothingAndEqualsNothing) {
  const double kNan = std::numeric_limits<double>::quiet_NaN();
  const EncodableValue nan(kNan);
  const EncodableValue one(1.0);
  EXPECT_FALSE(nan < one);
  EXPECT_FALSE(one < nan);
  EXPECT_FALSE(nan == nan);
  // Equality of doubles is the == of the language, not a comparison of bits, so the two zeros are
  // equal.
  EXPECT_TRUE(EncodableValue(0.0) == EncodableValue(-0.0));

  // Lexicographic order passes over a NaN element to the next one.
  const EncodableValue list_a(std::vector<double>{kNan, 1.0});
  const EncodableValue list_b(std::vector<double>{5.0, 2.0});
  // The pair NaN and 5.0 compares as 0, so the walk moves on and 1.0 against 2.0 decides.
  EXPECT_TRUE(list_a < list_b);
  // Equality takes no shortcut for the same object: the NaN element differs from itself, so the
  // whole list does too.
  EXPECT_FALSE(list_a == list_a);
  const EncodableValue nested_a(ValueList{kNan, int32_t{1}});
  const EncodableValue nested_b(ValueList{5.0, int32_t{2}});
  // Same numbers as above, but these elements are values of their own, so the result comes from
  // the frame walk instead of the loop over plain doubles.
  EXPECT_TRUE(nested_a < nested_b);
  EXPECT_FALSE(nested_b < nested_a);
}

TEST(EncodableValueTest, CustomValuesCompareByIdentity) {
  const EncodableValue a(CustomValue(std::string("same")));
  const EncodableValue copy = a;
  EXPECT_TRUE(a == a);
  EXPECT_FALSE(a == copy);
  // Exactly one direction holds, but which one depends on the two storage addresses, so the test
  // cannot name it.
  EXPECT_NE((a < copy), (copy < a));
  EXPECT_EQ(std::any_cast<std::string>(std::get<CustomValue>(copy).value()),
            "same");

  const EncodableValue in_list(ValueList{CustomValue(1)});
  EXPECT_TRUE(in_list == in_list);
  // The deep copy puts the custom value at a new address, so the lists differ although both hold
  // 1.
  EXPECT_FALSE(in_list == EncodableValue(in_list));
}

TEST(EncodableValueTest, MapKeepsKeysInValueOrder) {
  ValueMap map;
  map["b"] = int32_t{1};
  map[int32_t{7}] = int32_t{2};
  map["a"] = int32_t{3};
  map[EncodableValue()] = int32_t{4};
  map[ValueList{}] = int32_t{5};
  map[int32_t{-7}] = int32_t{6};
  std::vector<EncodableValue> keys;
  for (const auto& entry : map) keys.push_back(entry.first);
  // The indexes are 0 for null, 2 for int32, 5 for strings and 10 for the list; within an
  // alternative -7 comes before 7 and "a" before "b".
  EXPECT_EQ(keys,
            (std::vector<EncodableValue>{EncodableValue(), int32_t{-7},
                                         int32_t{7}, "a", "b", ValueList{}}));
  EXPECT_EQ(map.at("a"), EncodableValue(int32_t{3}));
}

TEST(EncodableValueTest, CopiesAreDeep) {
  EncodableValue original(ValueList{ValueMap{{"k", ValueList{int32_t{1}}}}});
  EncodableValue copy = original;
  auto& inner = std::get<ValueList>(
      std::get<ValueMap>(std::get<ValueList>(copy)[0]).begin()->second);
  inner.push_back(int32_t{2});
  EXPECT_NE(copy, original);
  EXPECT_EQ(original,
            EncodableValue(ValueList{ValueMap{{"k", ValueList{int32_t{1}}}}}));
}

TEST(EncodableValueTest, WrongAlternativeAccessThrows) {
  const EncodableValue value(int32_t{1});
  // Access never converts between numeric types, so even a small int32 cannot be read as an int64.
  EXPECT_THROW(std::get<int64_t>(value), std::bad_variant_access);
  EXPECT_THROW(std::get<ValueList>(EncodableValue()), std::bad_variant_access);
}

// `depth` lists (or maps with a null key) nested in each other around `leaf`,
// built without copying.
EncodableValue DeepValue(int depth, bool maps, EncodableValue leaf) {
  EncodableValue value = std::move(leaf);
  for (int i = 0; i < depth; ++i) {
    if (maps) {
      ValueMap map;
      // Moving hands over only the container's storage. Copying would duplicate all inner levels
      // at every step, and would recurse once per level.
      map.emplace(EncodableValue(), std::move(value));
      value = EncodableValue(std::move(map));
    } else {
      ValueList list;
      list.push_back(std::move(value));
      value = EncodableValue(std::move(list));
    }
  }
  return value;
}

TEST(EncodableValueTest, DeeplyNestedValuesCompareAndDestroy) {
  // Deeper than any thread's stack could follow recursively.
  constexpr int kDepth = 50000;
  for (bool maps : {false, true}) {
    SCOPED_TRACE(maps ? "maps" : "lists");
    EncodableValue a = DeepValue(kDepth, maps, int32_t{1});
    EncodableValue b = DeepValue(kDepth, maps, int32_t{1});
    EncodableValue c = DeepValue(kDepth, maps, int32_t{2});
    EXPECT_TRUE(a == b);
    // The values differ only in the innermost leaf, 1 against 2, so the walk holds a frame for
    // every level, on the heap, before it finds the difference.
    EXPECT_FALSE(a == c);
    EXPECT_TRUE(a < c);
    EXPECT_FALSE(c < a);
    // Reassignment releases the old content the same way as destruction.
    b = EncodableValue();
    EXPECT_TRUE(b.IsNull());
    // So does a bare list holding a deep value.
    ValueList holder;
    // The vector's destructor destroys its element, which starts the release. Counting that
    // element as the first, the 129th nested container finds the depth at 128 and is deferred to
    // the outermost call, which continues from there at depth 1.
    holder.push_back(std::move(c));
  }
}

}  // namespace
}  // namespace flutter
