#include "testing/random.h"

#include <cstdint>

#include "gtest/gtest.h"

namespace test {
namespace {

TEST(RandomTest, GivesSplitMix64sSequence) {
  // The first outputs of SplitMix64 from seed 0, as published with it.
  Random random(0);
  EXPECT_EQ(random.Next(), std::uint64_t{0xe220a8397b1dcdaf});
  EXPECT_EQ(random.Next(), std::uint64_t{0x6e789e6aa1b965f4});
  EXPECT_EQ(random.Next(), std::uint64_t{0x06c45d188009454f});
}

TEST(RandomTest, DrawsStayInTheirRange) {
  Random random(20240611);
  const int items[] = {1, 2, 3};
  for (int i = 0; i < 1000; ++i) {
    EXPECT_LT(random.Below(7), 7u);
    const int picked = random.Pick(items);
    EXPECT_TRUE(picked >= 1 && picked <= 3);
  }
  EXPECT_TRUE(random.OneIn(1));
}

}  // namespace
}  // namespace test
