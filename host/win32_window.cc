#include "host/win32_window.h"

#include <dwmapi.h>

#include <cstdio>

#include "base/boundary.h"
#include "base/function_cast.h"
#include "base/library_function.h"
#include "base/no_destructor.h"
#include "base/win32_handles.h"
#include "engine_client/flutter_windows.h"
#include "host/resources/resource.h"

namespace {

constexpr wchar_t kWindowClassName[] = L"FLUTTER_RUNNER_WIN32_WINDOW";

constexpr wchar_t kThemeKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t kThemeValue[] = L"AppsUseLightTheme";

// DWMWA_USE_IMMERSIVE_DARK_MODE; older SDK headers do not name it.
constexpr DWORD kImmersiveDarkModeAttribute = 20;

constexpr double kBaseDpi = 96.0;

// The number of Win32Window objects alive. Platform thread only.
int g_active_window_count = 0;

// Scales the non-client area (title bar, borders) with the monitor's DPI
// where the system offers it; silently skipped otherwise.
void EnableFullDpiSupportIfAvailable(HWND window) {
  const base::UniqueModule user32(::LoadLibraryA("User32.dll"));
  if (!user32) return;
  using EnableNonClientDpiScalingFunction = BOOL(WINAPI*)(HWND);
  auto enable = base::FunctionCast<EnableNonClientDpiScalingFunction>(
      ::GetProcAddress(user32.get(), "EnableNonClientDpiScaling"));
  if (enable == nullptr) return;
  enable(window);
}

// Registers the window class on demand and unregisters it when the last
// window object ends. Created on first use, never destroyed. Platform thread
// only.
class WindowClassRegistry {
 public:
  static WindowClassRegistry& GetInstance() {
    static WindowClassRegistry instance;
    return instance;
  }

  // The class name, registering the class with `window_proc` first when it
  // is not registered. A failed registration is not reported: window
  // creation fails instead.
  const wchar_t* GetWindowClass(WNDPROC window_proc) {
    if (!class_registered_) {
      WNDCLASSW window_class = {};
      window_class.style = CS_HREDRAW | CS_VREDRAW;
      window_class.lpfnWndProc = window_proc;
      window_class.cbClsExtra = 0;
      window_class.cbWndExtra = 0;
      window_class.hInstance = ::GetModuleHandleW(nullptr);
      window_class.hIcon =
          ::LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(IDI_APP_ICON));
      window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
      window_class.hbrBackground = nullptr;
      window_class.lpszMenuName = nullptr;
      window_class.lpszClassName = kWindowClassName;
      ::RegisterClassW(&window_class);
      class_registered_ = true;
    }
    return kWindowClassName;
  }

  void UnregisterWindowClass() {
    ::UnregisterClassW(kWindowClassName, nullptr);
    class_registered_ = false;
  }

 private:
  WindowClassRegistry() = default;

  bool class_registered_ = false;
};

}  // namespace

int ScaleForDpi(int logical_pixels, UINT dpi) {
  const double scale_factor = dpi / kBaseDpi;
  return static_cast<int>(logical_pixels * scale_factor);
}

Win32Window::Win32Window() { ++g_active_window_count; }

Win32Window::~Win32Window() {
  --g_active_window_count;
  Destroy();
}

bool Win32Window::Create(const std::wstring& title, const Point& origin,
                         const Size& size) {
  Destroy();

  const wchar_t* window_class =
      WindowClassRegistry::GetInstance().GetWindowClass(&WindowProc);

  const POINT target_point = {static_cast<LONG>(origin.x),
                              static_cast<LONG>(origin.y)};
  HMONITOR monitor = ::MonitorFromPoint(target_point, MONITOR_DEFAULTTONEAREST);
  const UINT dpi = FlutterDesktopGetDpiForMonitor(monitor);

  HWND window = ::CreateWindowExW(
      0, window_class, title.c_str(), WS_OVERLAPPEDWINDOW,
      ScaleForDpi(origin.x, dpi), ScaleForDpi(origin.y, dpi),
      ScaleForDpi(size.width, dpi), ScaleForDpi(size.height, dpi), nullptr,
      nullptr, ::GetModuleHandleW(nullptr), this);
  if (window == nullptr) return false;

  ApplyTheme(window);
  return OnCreate();
}

bool Win32Window::Show() {
  return ::ShowWindow(window_handle_, SW_SHOWNORMAL) != FALSE;
}

void Win32Window::Destroy() {
  OnDestroy();
  if (window_handle_ != nullptr) {
    // Sends WM_DESTROY, which clears the handle and calls Destroy again.
    ::DestroyWindow(window_handle_);
    window_handle_ = nullptr;
  }
  if (g_active_window_count == 0) {
    WindowClassRegistry::GetInstance().UnregisterWindowClass();
  }
}

void Win32Window::AttachContent(HWND content) {
  child_content_ = content;
  ::SetParent(content, window_handle_);
  const RECT frame = ClientArea();
  ::MoveWindow(content, frame.left, frame.top, frame.right - frame.left,
               frame.bottom - frame.top, TRUE);
  ::SetFocus(child_content_);
}

RECT Win32Window::ClientArea() const {
  RECT frame = {};
  ::GetClientRect(window_handle_, &frame);
  return frame;
}

bool Win32Window::OnCreate() { return true; }

void Win32Window::OnDestroy() {}

// Messages not listed go to default processing.
LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam,
                                   LPARAM lparam) {
  switch (message) {
    case WM_DESTROY:
      window_handle_ = nullptr;
      Destroy();
      if (quit_when_closed_) ::PostQuitMessage(0);
      return 0;

    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      ::SetWindowPos(window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left,
                     suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }

    case WM_SIZE: {
      const RECT frame = ClientArea();
      if (child_content_ != nullptr) {
        ::MoveWindow(child_content_, frame.left, frame.top,
                     frame.right - frame.left, frame.bottom - frame.top, TRUE);
      }
      return 0;
    }

    case WM_ACTIVATE:
      if (child_content_ != nullptr) ::SetFocus(child_content_);
      return 0;

    case WM_DWMCOLORIZATIONCOLORCHANGED:
      ApplyTheme(window);
      return 0;

    case WM_PARENTNOTIFY:
      // The child content is being destroyed: forget its handle, so that no
      // later resize or activation reaches for a window that is gone. Then
      // default processing, as for any other notification.
      if (LOWORD(wparam) == WM_DESTROY &&
          reinterpret_cast<HWND>(lparam) == child_content_) {
        child_content_ = nullptr;
      }
      break;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

// The window's user data holds the Win32Window from WM_NCCREATE on.
LRESULT CALLBACK Win32Window::WindowProc(HWND window, UINT message,
                                         WPARAM wparam,
                                         LPARAM lparam) noexcept {
  return base::GuardedCall(
      LRESULT{0},
      [&]() -> LRESULT {
        if (message == WM_NCCREATE) {
          const auto* create_struct = reinterpret_cast<CREATESTRUCTW*>(lparam);
          auto* that = static_cast<Win32Window*>(create_struct->lpCreateParams);
          ::SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(that));
          EnableFullDpiSupportIfAvailable(window);
          if (that != nullptr) that->window_handle_ = window;
          return ::DefWindowProcW(window, message, wparam, lparam);
        }
        auto* that = reinterpret_cast<Win32Window*>(
            ::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (that != nullptr) {
          return that->HandleMessage(window, message, wparam, lparam);
        }
        return ::DefWindowProcW(window, message, wparam, lparam);
      },
      "Window message 0x%X", message);
}

void Win32Window::ApplyTheme(HWND window) {
  DWORD light_mode = 0;
  DWORD light_mode_size = sizeof(light_mode);
  const LSTATUS result =
      ::RegGetValueW(HKEY_CURRENT_USER, kThemeKey, kThemeValue,
                     RRF_RT_REG_DWORD, nullptr, &light_mode, &light_mode_size);
  if (result != ERROR_SUCCESS) return;
  // dwmapi.dll is loaded here, the first time a theme is there to apply, not
  // at every start: without the value it is not needed at all.
  static const base::NoDestructor<
      base::LibraryFunction<decltype(&::DwmSetWindowAttribute)>>
      set_window_attribute(L"dwmapi.dll", "DwmSetWindowAttribute");
  if (set_window_attribute->get() == nullptr) return;
  const BOOL enable_dark_mode = light_mode == 0;
  set_window_attribute->get()(window, kImmersiveDarkModeAttribute,
                              &enable_dark_mode, sizeof(enable_dark_mode));
}
