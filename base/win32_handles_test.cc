/*
 * Checks the handle aliases against real system objects: what each kind counts as empty, and that
 * leaving the scope really closes the object. Raw copies of the handles are kept so that the
 * system can be asked about them after their holders are gone.
 */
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
  // The raw value is stale now, so the query fails, which shows that the holder closed the event.
  EXPECT_FALSE(::GetHandleInformation(raw, &flags));
}

TEST(Win32HandlesTest, FileHandleTreatsInvalidHandleValueAsEmpty) {
  // The open fails and returns INVALID_HANDLE_VALUE, which is -1 and not null; a holder whose
  // invalid value is 0 would count it as owned.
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
  // SOCKET is an unsigned integer, so the wrapper's -1 converts to its largest value, which is
  // INVALID_SOCKET.
  EXPECT_EQ(UniqueSocket().get(), INVALID_SOCKET);
}

TEST(Win32HandlesTest, InheritableStandardHandleIsAnInheritableCopy) {
  const HANDLE original = GetStdHandle(STD_ERROR_HANDLE);
  ASSERT_NE(original, nullptr);
  ASSERT_NE(original, INVALID_HANDLE_VALUE);
  const UniqueKernelHandle copy = InheritableStandardHandle(STD_ERROR_HANDLE);
  ASSERT_TRUE(copy);
  EXPECT_NE(copy.get(), original);
  DWORD flags = 0;
  ASSERT_TRUE(GetHandleInformation(copy.get(), &flags));
  EXPECT_NE(flags & HANDLE_FLAG_INHERIT, 0u);
}

TEST(Win32HandlesTest, NoStandardHandleGivesNone) {
  const HANDLE saved = GetStdHandle(STD_INPUT_HANDLE);
  ASSERT_TRUE(SetStdHandle(STD_INPUT_HANDLE, nullptr));
  const UniqueKernelHandle copy = InheritableStandardHandle(STD_INPUT_HANDLE);
  // Standard handles belong to the whole process, so the saved one is put back before the check.
  SetStdHandle(STD_INPUT_HANDLE, saved);
  EXPECT_FALSE(copy);
}

}  // namespace
}  // namespace base
