#include "base/win32_handles.h"

#include "gtest/gtest.h"

namespace base {
namespace {

TEST(Win32HandlesTest, KernelHandleIsClosedOnDestruction) {
  HANDLE raw = nullptr;
  DWORD flags = 0;
  {
    UniqueKernelHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(event);
    raw = event.get();
    EXPECT_TRUE(::GetHandleInformation(raw, &flags));
  }
  EXPECT_FALSE(::GetHandleInformation(raw, &flags));
}

TEST(Win32HandlesTest, FileHandleTreatsInvalidHandleValueAsEmpty) {
  UniqueFileHandle file(::CreateFileW(L"Z:\\velmo\\no\\such\\file",
                                      GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      0, nullptr));
  EXPECT_FALSE(file);
}

TEST(Win32HandlesTest, WindowIsDestroyedOnDestruction) {
  HWND raw = nullptr;
  {
    UniqueWindow window(::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1,
                                          1, nullptr, nullptr, nullptr,
                                          nullptr));
    ASSERT_TRUE(window);
    raw = window.get();
    EXPECT_TRUE(::IsWindow(raw));
  }
  EXPECT_FALSE(::IsWindow(raw));
}

TEST(Win32HandlesTest, SocketTreatsInvalidSocketAsEmpty) {
  EXPECT_FALSE(UniqueSocket());
  EXPECT_EQ(UniqueSocket().get(), INVALID_SOCKET);
}

}  // namespace
}  // namespace base
