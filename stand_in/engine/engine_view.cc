/*
 * Creates the engine's child window, keeps its latest frame and paints it on demand. Window
 * messages find their object through a pointer in the window's user data: WM_NCCREATE stores it,
 * and WindowProc passes later messages to HandleMessage while it is set. Render replaces the frame
 * and invalidates the window, and the WM_PAINT that follows draws it. Size, show, position and
 * paint messages go on to the engine as requests for a frame or a visibility check.
 */
#include "stand_in/engine/engine_view.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "base/module.h"
#include "stand_in/engine/engine_trace.h"
#include "stand_in/engine/stand_in_engine.h"

namespace {

constexpr wchar_t kViewClassName[] = L"VELMO_STAND_IN_ENGINE_VIEW";

bool RegisterViewClass(HINSTANCE instance, WNDPROC procedure) {
  WNDCLASSEXW window_class = {};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.lpszClassName = kViewClassName;
  // A second view in the process finds the class already registered.
  return RegisterClassExW(&window_class) != 0 ||
         GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

// The window procedure runs inside CreateWindowExW, so the engine may be asked to schedule work
// before Create has returned the view. Success is judged by window_, which WM_NCCREATE fills and
// WM_NCDESTROY empties again if creation fails after that.
std::unique_ptr<FlutterDesktopView> FlutterDesktopView::Create(
    stand_in::StandInEngine* engine, int width, int height) {
  const HINSTANCE instance = base::CurrentModule();
  if (!RegisterViewClass(instance, &FlutterDesktopView::WindowProc)) {
    std::fprintf(stderr,
                 "stand-in engine: cannot register the view class (%lu)\n",
                 GetLastError());
    return nullptr;
  }
  std::unique_ptr<FlutterDesktopView> view(new FlutterDesktopView(engine));
  // Parked among the message-only windows until the host takes it: a hidden
  // top-level parent would cost a window of the display's own.
  // WM_NCCREATE stores the window in view->window_.
  CreateWindowExW(0, kViewClassName, L"",
                  WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                  std::max(width, 0), std::max(height, 0), HWND_MESSAGE,
                  nullptr, instance, view.get());
  if (!view->window_) {
    std::fprintf(stderr, "stand-in engine: cannot create the view (%lu)\n",
                 GetLastError());
    return nullptr;
  }
  return view;
}

FlutterDesktopView::~FlutterDesktopView() {
  if (window_) {
    // Cleared first, so that messages sent during the destruction go to DefWindowProcW and do not
    // reach an object that is being torn down.
    SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
    window_.reset();
  }
}

HWND FlutterDesktopView::TopLevelWindow() const {
  if (!window_) return nullptr;
  const HWND root = GetAncestor(window_.get(), GA_ROOT);
  // While parked, the view is the root of its own chain.
  if (root == nullptr || root == window_.get()) {
    return nullptr;
  }
  return root;
}

SIZE FlutterDesktopView::ClientSize() const {
  RECT client = {};
  if (!window_ || !GetClientRect(window_.get(), &client)) return SIZE{0, 0};
  return SIZE{client.right - client.left, client.bottom - client.top};
}

// Several calls before the next WM_PAINT lead to one paint, of the last snapshot. Without a window
// the snapshot is dropped.
void FlutterDesktopView::Render(stand_in::StatusSnapshot snapshot) {
  if (!window_) return;
  frame_ = std::move(snapshot);
  InvalidateRect(window_.get(), nullptr, FALSE);
}

void FlutterDesktopView::Paint(HWND window) {
  PAINTSTRUCT paint;
  // BeginPaint also validates the update region; without it the system would keep sending
  // WM_PAINT.
  HDC dc = BeginPaint(window, &paint);
  if (dc == nullptr) return;
  RECT client = {};
  GetClientRect(window, &client);
  stand_in::DrawStatusPicture(dc, client, frame_);
  EndPaint(window, &paint);
}

LRESULT CALLBACK FlutterDesktopView::WindowProc(HWND window, UINT message,
                                                WPARAM wparam, LPARAM lparam) {
  const stand_in::TracedEntry traced(stand_in::TraceSite::kViewWindow, message);
  if (message == WM_NCCREATE) {
    auto* view = static_cast<FlutterDesktopView*>(
        reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
    view->window_.reset(window);
    return DefWindowProcW(window, message, wparam, lparam);
  }
  auto* view = reinterpret_cast<FlutterDesktopView*>(
      GetWindowLongPtrW(window, GWLP_USERDATA));
  // The pointer is missing before WM_NCCREATE and once destruction has cleared it.
  if (view == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  return view->HandleMessage(window, message, wparam, lparam);
}

LRESULT FlutterDesktopView::HandleMessage(HWND window, UINT message,
                                          WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT:
      Paint(window);
      engine_->ScheduleVisibilityCheck();
      return 0;
    case WM_ERASEBKGND:
      return 1;  // painting covers the whole window
    case WM_SIZE:
      engine_->ScheduleFrame();
      return 0;
    case WM_SHOWWINDOW:
    case WM_WINDOWPOSCHANGED:
      engine_->ScheduleVisibilityCheck();
      // DefWindowProcW must still see WM_WINDOWPOSCHANGED: it sends WM_SIZE in response, and the
      // frame for a new size depends on that.
      break;
    case WM_NCDESTROY:
      // Destroyed by the system (with the window that holds it) or by the
      // destructor: either way it is gone, and must not be destroyed again.
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      // Gives up the handle without destroying the window; from here on Render does nothing and
      // ClientSize gives 0 x 0.
      static_cast<void>(window_.release());
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}
