/*
 * Checks that Winsock starts, stays started on a second call and gives a usable socket, and that
 * the error text carries the last code.
 */
#include "base/winsock.h"

#include <winsock2.h>

#include "gtest/gtest.h"

namespace base {
namespace {

TEST(WinsockTest, StartsOnceAndNamesTheLastError) {
  ASSERT_TRUE(StartWinsock());
  EXPECT_TRUE(StartWinsock());
  // Winsock works: a socket can be made.
  const SOCKET made = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  EXPECT_NE(made, INVALID_SOCKET);
  closesocket(made);

  // Sets the calling thread's error directly, so no real connection has to fail.
  WSASetLastError(WSAECONNREFUSED);
  EXPECT_EQ(
      WinsockErrorText("connect"),
      "connect failed (Winsock error " + std::to_string(WSAECONNREFUSED) + ")");
}

}  // namespace
}  // namespace base
