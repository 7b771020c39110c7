// Test helper: a top-level window that plays the host's window around an
// engine view. Every message goes to a hook first (the engine's top-level
// hook, as the host does); a message the hook does not consume is recorded
// and then answered as set with Answer, or by default processing. WM_DESTROY
// runs the destroy action (where the host destroys its view controller).
//
// The window is created hidden. Platform thread only.

#ifndef STAND_IN_ENGINE_TESTING_TEST_TOP_LEVEL_WINDOW_H_
#define STAND_IN_ENGINE_TESTING_TEST_TOP_LEVEL_WINDOW_H_

#include <windows.h>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "base/win32_handles.h"
#include "engine_client/flutter_windows.h"

namespace test {

class TestTopLevelWindow {
 public:
  static constexpr wchar_t kClassName[] = L"VELMO_TEST_TOP_LEVEL_WINDOW";

  using Hook =
      std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

  TestTopLevelWindow(const wchar_t* title, int x, int y, int width,
                     int height) {
    WNDCLASSEXW window_class = {};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = &TestTopLevelWindow::WindowProc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.lpszClassName = kClassName;
    RegisterClassExW(&window_class);  // fails harmlessly the second time
    window_.reset(CreateWindowExW(0, kClassName, title, WS_OVERLAPPEDWINDOW, x,
                                  y, width, height, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), this));
  }

  // Destroys the window while the hook and the record it calls still live.
  ~TestTopLevelWindow() { window_.reset(); }

  TestTopLevelWindow(const TestTopLevelWindow&) = delete;
  TestTopLevelWindow& operator=(const TestTopLevelWindow&) = delete;

  // None once the window is destroyed.
  HWND hwnd() const { return window_.get(); }

  void set_hook(Hook hook) { hook_ = std::move(hook); }
  // Offers every message to the top-level hook of the view controller that
  // `*controller` holds (none while it is null), as the host does.
  void OfferMessagesTo(const FlutterDesktopViewControllerRef* controller) {
    set_hook([controller](HWND hwnd, UINT message, WPARAM wparam,
                          LPARAM lparam) -> std::optional<LRESULT> {
      LRESULT result = 0;
      if (*controller != nullptr &&
          FlutterDesktopViewControllerHandleTopLevelWindowProc(
              *controller, hwnd, message, wparam, lparam, &result)) {
        return result;
      }
      return std::nullopt;
    });
  }
  void set_on_destroy(std::function<void()> on_destroy) {
    on_destroy_ = std::move(on_destroy);
  }
  // The window's own answer to `message` from now on.
  void Answer(UINT message, LRESULT result) { answers_[message] = result; }

  // As the host attaches its content: the child becomes this window's child
  // and fills its client area.
  void AttachContent(HWND child) {
    SetParent(child, window_.get());
    RECT client = {};
    GetClientRect(window_.get(), &client);
    MoveWindow(child, client.left, client.top, client.right - client.left,
               client.bottom - client.top, TRUE);
  }

  // The messages that reached the window's own handling, in order.
  const std::vector<UINT>& seen() const { return seen_; }
  bool Saw(UINT message) const {
    for (UINT seen : seen_) {
      if (seen == message) return true;
    }
    return false;
  }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam,
                                     LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* self = static_cast<TestTopLevelWindow*>(
          reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
      SetWindowLongPtrW(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(self));
      return DefWindowProcW(window, message, wparam, lparam);
    }
    auto* self = reinterpret_cast<TestTopLevelWindow*>(
        GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
    return self->HandleMessage(window, message, wparam, lparam);
  }

  LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam,
                        LPARAM lparam) {
    if (hook_) {
      if (std::optional<LRESULT> result =
              hook_(window, message, wparam, lparam)) {
        return *result;
      }
    }
    seen_.push_back(message);
    if (message == WM_DESTROY) {
      // Destroyed, by the destructor or from outside: not to be destroyed
      // again.
      static_cast<void>(window_.release());
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      hook_ = nullptr;
      if (on_destroy_) on_destroy_();
      return 0;
    }
    auto answer = answers_.find(message);
    if (answer != answers_.end()) return answer->second;
    return DefWindowProcW(window, message, wparam, lparam);
  }

  base::UniqueWindow window_;
  Hook hook_;
  std::function<void()> on_destroy_;
  std::map<UINT, LRESULT> answers_;
  std::vector<UINT> seen_;
};

}  // namespace test

#endif  // STAND_IN_ENGINE_TESTING_TEST_TOP_LEVEL_WINDOW_H_
