/*
 * Checks that UniqueFd closes its descriptor at the end of its scope and counts -1 as empty.
 */
#include "base/posix_handles.h"

#include <fcntl.h>

#include "gtest/gtest.h"

namespace base {
namespace {

TEST(PosixHandlesTest, FdIsClosedOnDestruction) {
  int raw = -1;
  {
    UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    raw = fd.get();
    EXPECT_NE(::fcntl(raw, F_GETFD), -1);
  }
  // F_GETFD fails on a number that is no longer open.
  EXPECT_EQ(::fcntl(raw, F_GETFD), -1);
}

TEST(PosixHandlesTest, MinusOneIsEmpty) {
  EXPECT_FALSE(UniqueFd());
  EXPECT_FALSE(UniqueFd(-1));
}

}  // namespace
}  // namespace base
