/*
 * Checks the ownership wrapper with a close function that only appends to a static list, so a test
 * can compare the whole sequence of closes with what it expects. The list is shared by the
 * process, so the fixture empties it before each test. The stream test at the end uses a real file
 * instead and sees the close through the file's contents.
 */
#include "base/unique_handle.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"

namespace base {
namespace {

// Records every close instead of closing, so that each ownership transfer is
// visible. Values are small integers disguised as pointers.
std::vector<int>& Closed() {
  static std::vector<int> closed;
  return closed;
}
void RecordClose(void* value) {
  // The cast goes through intptr_t because a pointer is wider than int on 64-bit targets; Fake(-1)
  // comes back as -1.
  Closed().push_back(static_cast<int>(reinterpret_cast<std::intptr_t>(value)));
}
void* Fake(int value) { return reinterpret_cast<void*>(std::intptr_t{value}); }

using NullInvalid = UniqueHandle<void*, RecordClose>;
using MinusOneInvalid = UniqueHandle<void*, RecordClose, -1>;

class UniqueHandleTest : public ::testing::Test {
 protected:
  void SetUp() override { Closed().clear(); }
};

TEST_F(UniqueHandleTest, InvalidValuesAreNeverClosed) {
  {
    NullInvalid null_default;
    MinusOneInvalid minus_one_default;
    EXPECT_FALSE(null_default);
    EXPECT_FALSE(minus_one_default);
    EXPECT_EQ(minus_one_default.get(), Fake(-1));
    // Null is a valid value where -1 is the invalid one, and vice versa.
    MinusOneInvalid null_value(nullptr);
    NullInvalid minus_one_value(Fake(-1));
    EXPECT_TRUE(null_value);
    EXPECT_TRUE(minus_one_value);
  }
  // Locals are destroyed in reverse order, so minus_one_value records -1 before null_value records
  // 0. The two default-constructed holders add nothing.
  EXPECT_EQ(Closed(), (std::vector<int>{-1, 0}));
}

TEST_F(UniqueHandleTest, ResetClosesTheOldValueOnce) {
  NullInvalid handle(Fake(1));
  handle.reset(Fake(2));
  EXPECT_EQ(Closed(), std::vector<int>{1});
  handle.reset(Fake(2));  // Same value: kept open.
  EXPECT_EQ(Closed(), std::vector<int>{1});
  handle.reset();
  EXPECT_FALSE(handle);
  EXPECT_EQ(Closed(), (std::vector<int>{1, 2}));
}

TEST_F(UniqueHandleTest, ReleaseHandsOverWithoutClosing) {
  NullInvalid handle(Fake(5));
  void* raw = handle.release();
  EXPECT_EQ(raw, Fake(5));
  EXPECT_FALSE(handle);
  // The holder went back to null on release, so this reset finds nothing to close and the list
  // stays empty.
  handle.reset();
  EXPECT_TRUE(Closed().empty());
}

TEST_F(UniqueHandleTest, PutClosesTheOldValueAndExposesStorage) {
  NullInvalid handle(Fake(3));
  // The slot is the address of the holder's own storage: writing 4 through it makes the holder own
  // 4.
  void** slot = handle.put();
  EXPECT_EQ(Closed(), std::vector<int>{3});
  EXPECT_EQ(*slot, nullptr);
  *slot = Fake(4);
  EXPECT_EQ(handle.get(), Fake(4));
}

TEST_F(UniqueHandleTest, MovesTransferOwnershipAndCloseTheTarget) {
  {
    NullInvalid a(Fake(1));
    NullInvalid b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(b.get(), Fake(1));
    NullInvalid c(Fake(2));
    c = std::move(b);
    // Only the target's old value 2 is closed; 1 merely changes owner.
    EXPECT_EQ(Closed(), std::vector<int>{2});
    EXPECT_EQ(c.get(), Fake(1));
    NullInvalid& alias = c;
    c = std::move(alias);  // Self-move keeps the value.
    EXPECT_EQ(c.get(), Fake(1));
  }
  // The moves emptied a and b, so leaving the scope closes 1 once, through c.
  EXPECT_EQ(Closed(), (std::vector<int>{2, 1}));
  static_assert(!std::is_copy_constructible_v<NullInvalid>);
  static_assert(!std::is_copy_assignable_v<NullInvalid>);
  // The constructor is explicit, so a raw pointer cannot become owned by an implicit conversion.
  static_assert(!std::is_convertible_v<void*, NullInvalid>);
}

TEST(UniqueCFileTest, ClosingFlushesTheStream) {
  const std::string path = ::testing::TempDir() + "velmo_unique_c_file.txt";
  {
    UniqueCFile file(std::fopen(path.c_str(), "wb"));
    ASSERT_TRUE(file);
    // Fully buffered: the text reaches the file only when the stream closes.
    ASSERT_EQ(std::setvbuf(file.get(), nullptr, _IOFBF, 4096), 0);
    ASSERT_GE(std::fputs("kept", file.get()), 0);
  }
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)),
                         std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "kept");
  in.close();
  std::remove(path.c_str());
}

}  // namespace
}  // namespace base
