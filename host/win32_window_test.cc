// The top-level window on its own: DPI scaling, the class's reference count,
// the message table and the child content.

#include "host/win32_window.h"

#include <windows.h>

#include <string>
#include <vector>

#include "base/win32_handles.h"
#include "engine_client/flutter_windows.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "host/resources/resource.h"

namespace {

// Drives Win32Window with real native windows on the test's own thread and compares the outcome
// with what Windows reports about rectangles, styles, focus and class registration. TestWindow
// records each message and counts the creation and destruction hooks before the base class's
// behavior is checked, while ChildWindow supplies windows to attach. SendMessageW calls the window
// procedure directly on the same thread, so effects can be checked right after it returns, with no
// message loop. The class registration and the thread's message queue outlive a single test, so a
// leftover window object or quit message would disturb later checks.
constexpr wchar_t kClassName[] = L"FLUTTER_RUNNER_WIN32_WINDOW";

// Looks the class up under the executable's module handle, the same instance GetWindowClass
// registers it with.
bool ClassRegistered() {
  WNDCLASSEXW info = {};
  info.cbSize = sizeof(info);
  return GetClassInfoExW(GetModuleHandleW(nullptr), kClassName, &info) != 0;
}

// Takes a WM_QUIT already queued for this thread; its exit code, or -1.
int TakeQuitMessage() {
  MSG message;
  // PM_REMOVE takes the message off the queue, so a quit posted in one case cannot be read again
  // in the next. PostQuitMessage(0) yields 0 here, which stays distinct from -1.
  if (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    return static_cast<int>(message.wParam);
  }
  return -1;
}

// Picks the monitor as Create does, from the unscaled point, so the expected sizes hold at
// whatever DPI the test machine uses.
UINT DpiAtOrigin(int x, int y) {
  return FlutterDesktopGetDpiForMonitor(
      MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONEAREST));
}

// Records what reaches the overridable operations.
class TestWindow : public Win32Window {
 public:
  bool on_create_result = true;
  int on_create_calls = 0;
  int on_destroy_calls = 0;
  std::vector<UINT> messages;

 protected:
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam,
                        LPARAM lparam) override {
    // Recorded before forwarding, so messages sent while the base handles this one come after it
    // in the list. WM_NCCREATE is never recorded, because WindowProc answers it itself.
    messages.push_back(message);
    return Win32Window::HandleMessage(window, message, wparam, lparam);
  }
  bool OnCreate() override {
    ++on_create_calls;
    return on_create_result;
  }
  // Counts only while the TestWindow part exists: the Destroy call inside ~Win32Window runs the
  // base's empty OnDestroy instead.
  void OnDestroy() override { ++on_destroy_calls; }
};

// A plain window to attach as content, created on its own as the engine's
// view is.
class ChildWindow {
 public:
  ChildWindow()
      : window_(CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0,
                                10, 10, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr)) {}

  HWND hwnd() const { return window_.get(); }

 private:
  const base::UniqueWindow window_;
};

// GetWindowRect answers in screen coordinates, so both corners are mapped into the parent's client
// area, the RECT being passed as two POINTs. GA_PARENT gives the real parent even for a window
// with the popup style, for which GetParent would give the owner.
RECT ChildRectInParent(HWND child) {
  RECT rect = {};
  GetWindowRect(child, &rect);
  MapWindowPoints(HWND_DESKTOP, GetAncestor(child, GA_PARENT),
                  reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

void ExpectRect(const RECT& actual, LONG left, LONG top, LONG right,
                LONG bottom) {
  EXPECT_EQ(actual.left, left);
  EXPECT_EQ(actual.top, top);
  EXPECT_EQ(actual.right, right);
  EXPECT_EQ(actual.bottom, bottom);
}

TEST(ScaleForDpiTest, MultipliesByDpiOver96AndTruncates) {
  struct Case {
    int logical;
    UINT dpi;
    int physical;
  };
  // The fractional rows pin the truncation: 10 at 168 is 17.5 and gives 17, and 7 at 72 is 5.25
  // and gives 5. -10 at 120 is -12.5 and gives -12, where rounding down would give -13.
  const Case cases[] = {
      {10, 96, 10},      {1280, 96, 1280}, {720, 96, 720}, {10, 144, 15},
      {1280, 144, 1920}, {720, 144, 1080}, {10, 120, 12},  {1280, 120, 1600},
      {720, 120, 900},   {10, 168, 17},    {1, 97, 1},     {0, 192, 0},
      {-10, 120, -12},   {7, 72, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.logical << " at " << c.dpi);
    EXPECT_EQ(ScaleForDpi(c.logical, c.dpi), c.physical);
  }
}

TEST(Win32WindowTest, CreatesHiddenWindowScaledByMonitorDpi) {
  TestWindow window;
  ASSERT_TRUE(window.Create(L"Velmo", {10, 10}, {1280, 720}));
  HWND hwnd = window.GetHandle();
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(window.on_create_calls, 1);
  EXPECT_FALSE(IsWindowVisible(hwnd));

  wchar_t class_name[64] = {};
  GetClassNameW(hwnd, class_name, 64);
  EXPECT_STREQ(class_name, kClassName);
  wchar_t title[64] = {};
  GetWindowTextW(hwnd, title, 64);
  EXPECT_STREQ(title, L"Velmo");
  // Masked, because the system may add style bits of its own to those requested.
  EXPECT_EQ(GetWindowLongW(hwnd, GWL_STYLE) & WS_OVERLAPPEDWINDOW,
            static_cast<LONG>(WS_OVERLAPPEDWINDOW));

  // Position and size are scaled and truncated separately and then added. At 144 DPI the left edge
  // is 15 and the right edge 15 + 1920 = 1935.
  const UINT dpi = DpiAtOrigin(10, 10);
  RECT rect = {};
  GetWindowRect(hwnd, &rect);
  ExpectRect(rect, ScaleForDpi(10, dpi), ScaleForDpi(10, dpi),
             ScaleForDpi(10, dpi) + ScaleForDpi(1280, dpi),
             ScaleForDpi(10, dpi) + ScaleForDpi(720, dpi));

  RECT client = window.ClientArea();
  RECT expected_client = {};
  GetClientRect(hwnd, &expected_client);
  ExpectRect(client, expected_client.left, expected_client.top,
             expected_client.right, expected_client.bottom);
}

TEST(Win32WindowTest, ClassTakesIcon101OfTheExecutable) {
  // This test executable carries velmo.exe's icon resource.
  const HICON icon =
      LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_APP_ICON));
  // Without this check a missing icon would let the comparison below pass with null on both sides.
  // Comparing handles works because LoadIconW returns the same shared handle for repeated loads of
  // one resource.
  ASSERT_NE(icon, nullptr);
  TestWindow window;
  ASSERT_TRUE(window.Create(L"Icon", {10, 10}, {200, 100}));
  EXPECT_EQ(
      reinterpret_cast<HICON>(GetClassLongPtrW(window.GetHandle(), GCLP_HICON)),
      icon);
}

TEST(Win32WindowTest, ShowReportsWhetherTheWindowWasVisible) {
  TestWindow window;
  ASSERT_TRUE(window.Create(L"Show", {10, 10}, {200, 100}));
  EXPECT_FALSE(window.Show());
  EXPECT_TRUE(IsWindowVisible(window.GetHandle()));
  EXPECT_TRUE(window.Show());
}

TEST(Win32WindowTest, FailedOnCreateFailsCreate) {
  TestWindow window;
  window.on_create_result = false;
  // The native window does exist at this point, as the single OnCreate call shows; it goes away
  // with the object.
  EXPECT_FALSE(window.Create(L"Failing", {10, 10}, {200, 100}));
  EXPECT_EQ(window.on_create_calls, 1);
}

TEST(Win32WindowTest, ClassStaysRegisteredWhileAnyWindowObjectLives) {
  // Holds only if no earlier test left a window object alive.
  ASSERT_FALSE(ClassRegistered());
  {
    // Never gets a native window: constructing the object is enough to raise the count that keeps
    // the class registered.
    TestWindow first;
    {
      TestWindow second;
      ASSERT_TRUE(second.Create(L"Second", {10, 10}, {200, 100}));
      EXPECT_TRUE(ClassRegistered());
      second.Destroy();
      EXPECT_EQ(second.GetHandle(), nullptr);
      // Its object and `first` still live.
      EXPECT_TRUE(ClassRegistered());
    }
    EXPECT_TRUE(ClassRegistered());
  }
  // The destructor lowers the count before it calls Destroy, so the last object finds zero there
  // and unregisters the class.
  EXPECT_FALSE(ClassRegistered());

  // A later window registers the class again.
  TestWindow again;
  ASSERT_TRUE(again.Create(L"Again", {10, 10}, {200, 100}));
  EXPECT_TRUE(ClassRegistered());
}

TEST(Win32WindowTest, RecreatingDestroysThePreviousWindow) {
  TestWindow window;
  ASSERT_TRUE(window.Create(L"One", {10, 10}, {200, 100}));
  HWND first = window.GetHandle();
  ASSERT_TRUE(window.Create(L"Two", {10, 10}, {200, 100}));
  EXPECT_FALSE(IsWindow(first));
  EXPECT_TRUE(IsWindow(window.GetHandle()));
  EXPECT_NE(window.GetHandle(), first);
}

TEST(Win32WindowTest, DestroyMessagePostsQuitOnlyWhenAsked) {
  struct Case {
    bool quit_when_closed;
    int quit_code;  // -1: no quit message
  };
  for (const Case c : {Case{true, 0}, Case{false, -1}}) {
    SCOPED_TRACE(c.quit_when_closed);
    TestWindow window;
    ASSERT_TRUE(window.Create(L"Closing", {10, 10}, {200, 100}));
    window.SetQuitWhenClosed(c.quit_when_closed);
    HWND hwnd = window.GetHandle();
    // Create starts with a Destroy call, so OnDestroy has already run once by now and only the
    // increase matters.
    const int destroy_calls_before = window.on_destroy_calls;

    // Closing goes through default processing, which destroys the window.
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(window.GetHandle(), nullptr);
    EXPECT_GT(window.on_destroy_calls, destroy_calls_before);
    EXPECT_EQ(TakeQuitMessage(), c.quit_code);
  }
}

TEST(Win32WindowTest, ChildContentFillsTheClientAreaAndFollowsResizes) {
  TestWindow window;
  ASSERT_TRUE(window.Create(L"Content", {10, 10}, {400, 300}));
  HWND hwnd = window.GetHandle();

  // A size message before any content only reads the client rectangle.
  EXPECT_EQ(SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, 0), 0);

  ChildWindow child;
  ASSERT_NE(child.hwnd(), nullptr);
  window.AttachContent(child.hwnd());
  EXPECT_EQ(GetAncestor(child.hwnd(), GA_PARENT), hwnd);
  RECT client = window.ClientArea();
  ExpectRect(ChildRectInParent(child.hwnd()), 0, 0, client.right,
             client.bottom);

  // SWP_NOMOVE makes the two zeros irrelevant. 640 by 480 is the outer size, so the client area
  // must be read again; the resulting WM_SIZE has moved the child by the time the call returns.
  SetWindowPos(hwnd, nullptr, 0, 0, 640, 480, SWP_NOMOVE | SWP_NOZORDER);
  client = window.ClientArea();
  // An empty client area would make the comparison below prove nothing.
  ASSERT_GT(client.right, 0);
  ExpectRect(ChildRectInParent(child.hwnd()), 0, 0, client.right,
             client.bottom);
}

TEST(Win32WindowTest, ForgetsTheChildContentOnceTheChildIsDestroyed) {
  TestWindow window;
  ASSERT_TRUE(window.Create(L"Content", {10, 10}, {400, 300}));
  HWND hwnd = window.GetHandle();
  // A child window from the start, under a parent of its own, as the
  // engine's view is.
  ChildWindow parking;
  // WS_CHILD matters here: such a window sends its parent WM_PARENTNOTIFY when destroyed, which is
  // how the handle gets forgotten. A popup-style ChildWindow would not send it.
  HWND child = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0,
                               10, 10, parking.hwnd(), nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(child, nullptr);
  window.AttachContent(child);
  ASSERT_TRUE(DestroyWindow(child));

  // Moving or focusing the child by its stale handle would fail with
  // ERROR_INVALID_WINDOW_HANDLE.
  struct Case {
    const char* name;
    UINT message;
    WPARAM wparam;
  };
  const Case cases[] = {
      {"WM_SIZE", WM_SIZE, SIZE_RESTORED},
      {"WM_ACTIVATE", WM_ACTIVATE, WA_ACTIVE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so that an error read afterwards comes from this message.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(SendMessageW(hwnd, c.message, c.wparam, 0), 0);
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  }

  // New content is attached and followed as before.
  ChildWindow replacement;
  window.AttachContent(replacement.hwnd());
  SetWindowPos(hwnd, nullptr, 0, 0, 500, 350, SWP_NOMOVE | SWP_NOZORDER);
  const RECT client = window.ClientArea();
  ExpectRect(ChildRectInParent(replacement.hwnd()), 0, 0, client.right,
             client.bottom);
}

TEST(Win32WindowTest, DpiChangeMovesToTheSuggestedRectangle) {
  TestWindow window;
  ASSERT_TRUE(window.Create(L"Dpi", {10, 10}, {400, 300}));
  // 400 by 300 grown by 144 / 96 = 1.5 is 600 by 450. The rectangle must be applied as given,
  // without further scaling, which puts the right edge at 630 and the bottom at 490.
  RECT suggested = {30, 40, 30 + 600, 40 + 450};
  EXPECT_EQ(
      SendMessageW(window.GetHandle(), WM_DPICHANGED, MAKEWPARAM(144, 144),
                   reinterpret_cast<LPARAM>(&suggested)),
      0);
  RECT rect = {};
  GetWindowRect(window.GetHandle(), &rect);
  ExpectRect(rect, 30, 40, 630, 490);
}

TEST(Win32WindowTest, ActivationFocusesTheChildContent) {
  TestWindow window;
  ASSERT_TRUE(window.Create(L"Focus", {10, 10}, {400, 300}));
  window.Show();
  ChildWindow child;
  window.AttachContent(child.hwnd());
  // AttachContent already focused the child, so the focus is moved away first; otherwise the last
  // check would pass even if WM_ACTIVATE did nothing.
  SetFocus(window.GetHandle());
  ASSERT_EQ(GetFocus(), window.GetHandle());

  EXPECT_EQ(SendMessageW(window.GetHandle(), WM_ACTIVATE, WA_ACTIVE, 0), 0);
  EXPECT_EQ(GetFocus(), child.hwnd());
}

TEST(Win32WindowTest, MessagesReachTheOverride) {
  TestWindow window;
  ASSERT_TRUE(window.Create(L"Messages", {10, 10}, {200, 100}));
  // Drops what creation recorded, since the final check demands exactly the two messages sent
  // below, in order.
  window.messages.clear();
  // Not in the table: default processing answers.
  EXPECT_EQ(SendMessageW(window.GetHandle(), WM_APP + 7, 0, 0), 0);
  EXPECT_EQ(
      SendMessageW(window.GetHandle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0),
      0);
  EXPECT_THAT(window.messages, ::testing::ElementsAre(
                                   WM_APP + 7, WM_DWMCOLORIZATIONCOLORCHANGED));
}

}  // namespace
