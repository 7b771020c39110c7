/*
 * Sends function pointers through an unrelated pointer type and back, as happens with addresses
 * from the Win32 loader. A function may be called only through its own type, so the tests merely
 * compare the intermediate pointers and convert them back before calling.
 */
#include "base/function_cast.h"

#include <string>

#include "gtest/gtest.h"

namespace base {
namespace {

int Twice(int value) { return 2 * value; }
std::string Joined(const std::string& left, const char* right) {
  return left + right;
}

// The loader's view of a function: a type unrelated to the function's own.
using LoaderAddress = long long (*)();

TEST(FunctionCastTest, AnAddressTurnedBackCallsTheSameFunction) {
  const LoaderAddress twice = FunctionCast<LoaderAddress>(&Twice);
  const LoaderAddress joined = FunctionCast<LoaderAddress>(&Joined);
  ASSERT_NE(twice, nullptr);
  EXPECT_NE(twice, joined);
  EXPECT_EQ(FunctionCast<int (*)(int)>(twice)(21), 42);
  EXPECT_EQ((FunctionCast<std::string (*)(const std::string&, const char*)>(
                joined)("ab", "cd")),
            "abcd");
}

TEST(FunctionCastTest, AnAbsentAddressStaysAbsent) {
  // A null pointer must stay null, so that callers can test the converted pointer.
  EXPECT_EQ(FunctionCast<int (*)(int)>(LoaderAddress{}), nullptr);
}

}  // namespace
}  // namespace base
