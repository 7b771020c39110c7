// bare_window.exe: the yardstick of the start-up benchmark. The least a
// Windows program does to put a window on the screen: it registers a class,
// opens one overlapped window with velmo.exe's title, origin and size (scaled
// by the DPI as velmo.exe scales them), shows and paints it, and runs the
// message loop until the window is closed. Exit code 0 after a normal close,
// 1 when the window could not be created.
//
// Built a second time with VELMO_BARE_WINDOW_WITH_LIBRARIES as
// bare_window_with_libraries.exe, which also has the loader bind what
// velmo.exe's plugin table requires (the engine library and the 26 plugin
// libraries, by their registration functions) and takes the DPI from the
// engine as velmo.exe does, without starting an engine: the difference
// between the two is the cost of those libraries, and what velmo.exe takes
// beyond the second is the host's own.
//
// Built a third time with VELMO_BARE_WINDOW_WITH_HOST_CALLS as
// bare_window_with_host_calls.exe: the second, making as well the system
// calls that velmo.exe's host makes before its window shows, in the same
// order: it attaches to its parent's console, initialises COM for the
// thread, splits its command line (CommandLineToArgvW), registers its class
// with velmo.exe's icon, turns on non-client DPI scaling when the window is
// created, reads the theme value (and, when there is one, sets the title
// bar's mode), and makes a child window its content and gives it the focus
// (SetParent, MoveWindow, SetFocus) before it shows the window. What
// velmo.exe takes beyond it is what the host's own code and the engine cost,
// beside the system's work that the host's way of starting requires.

#include <windows.h>

#ifdef VELMO_BARE_WINDOW_WITH_HOST_CALLS
#define VELMO_BARE_WINDOW_WITH_LIBRARIES
// COM and the command line, which WIN32_LEAN_AND_MEAN leaves out.
#include <dwmapi.h>
#include <objbase.h>
#include <shellapi.h>

#include "base/function_cast.h"
#include "base/library_function.h"
#include "base/no_destructor.h"
#include "base/win32_handles.h"
#include "host/resources/resource.h"
#endif

#ifdef VELMO_BARE_WINDOW_WITH_LIBRARIES
#include "engine_client/flutter_windows.h"
#include "host/plugin_library_imports.h"

// Referenced, never called: the loader binds each function at start.
extern void (*const kLibraryPlugins[])(FlutterDesktopPluginRegistrarRef);
void (*const kLibraryPlugins[])(FlutterDesktopPluginRegistrarRef) = {
#define VELMO_LIBRARY_PLUGIN(registrar, function, library) &function,
#define VELMO_BUILT_IN_PLUGIN(registrar, function)
#include "host/plugin_list.inc"
#undef VELMO_LIBRARY_PLUGIN
#undef VELMO_BUILT_IN_PLUGIN
};
#endif

namespace {

constexpr wchar_t kClassName[] = L"VELMO_BARE_WINDOW";
constexpr int kOrigin = 10;
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr double kBaseDpi = 96.0;

// A length in logical pixels scaled to `dpi`, truncated as velmo.exe does.
int Scale(int length, int dpi) {
  return static_cast<int>(length * (dpi / kBaseDpi));
}

// Answers WM_PAINT with white.
void PaintWhite(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  FillRect(dc, &paint.rcPaint,
           reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  EndPaint(window, &paint);
}

#ifdef VELMO_BARE_WINDOW_WITH_HOST_CALLS
constexpr wchar_t kContentClassName[] = L"VELMO_BARE_WINDOW_CONTENT";

// The window's content, as velmo.exe's host keeps it.
HWND content = nullptr;

// As velmo.exe's host does when its window is created.
void EnableNonClientDpiScalingIfAvailable(HWND window) {
  const base::UniqueModule user32(LoadLibraryA("User32.dll"));
  if (!user32) return;
  auto enable = base::FunctionCast<BOOL(WINAPI*)(HWND)>(
      GetProcAddress(user32.get(), "EnableNonClientDpiScaling"));
  if (enable != nullptr) enable(window);
}

// As velmo.exe's host applies the theme.
void ApplyTheme(HWND window) {
  DWORD light_mode = 0;
  DWORD size = sizeof(light_mode);
  if (RegGetValueW(HKEY_CURRENT_USER,
                   L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\"
                   L"Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light_mode,
                   &size) != ERROR_SUCCESS) {
    return;
  }
  static const base::NoDestructor<
      base::LibraryFunction<decltype(&::DwmSetWindowAttribute)>>
      set_window_attribute(L"dwmapi.dll", "DwmSetWindowAttribute");
  if (set_window_attribute->get() == nullptr) return;
  const BOOL dark = light_mode == 0;
  set_window_attribute->get()(window, 20, &dark, sizeof(dark));
}

// The content: a child window that paints itself white.
LRESULT CALLBACK ContentProc(HWND window, UINT message, WPARAM wparam,
                             LPARAM lparam) {
  if (message == WM_PAINT) {
    PaintWhite(window);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}
#endif

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam,
                            LPARAM lparam) {
  switch (message) {
#ifdef VELMO_BARE_WINDOW_WITH_HOST_CALLS
    case WM_NCCREATE:
      EnableNonClientDpiScalingIfAvailable(window);
      return DefWindowProcW(window, message, wparam, lparam);
    case WM_SIZE:
      if (content != nullptr) {
        RECT frame;
        GetClientRect(window, &frame);
        MoveWindow(content, 0, 0, frame.right, frame.bottom, TRUE);
      }
      return 0;
    case WM_ACTIVATE:
      if (content != nullptr) SetFocus(content);
      return 0;
#endif
    case WM_PAINT:
      PaintWhite(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace

int APIENTRY wWinMain(HINSTANCE instance, HINSTANCE /*previous_instance*/,
                      wchar_t* /*command_line*/, int /*show_command*/) {
#ifdef VELMO_BARE_WINDOW_WITH_HOST_CALLS
  AttachConsole(ATTACH_PARENT_PROCESS);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  {
    int argc = 0;
    const base::UniqueLocalMemory<LPWSTR> argv(
        CommandLineToArgvW(GetCommandLineW(), &argc));
  }
#endif
  WNDCLASSW window_class = {};
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.lpszClassName = kClassName;
#ifdef VELMO_BARE_WINDOW_WITH_HOST_CALLS
  window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_APP_ICON));
#endif
  if (RegisterClassW(&window_class) == 0) return 1;

#ifdef VELMO_BARE_WINDOW_WITH_LIBRARIES
  const int dpi = static_cast<int>(FlutterDesktopGetDpiForMonitor(
      MonitorFromPoint(POINT{kOrigin, kOrigin}, MONITOR_DEFAULTTONEAREST)));
#else
  const int dpi = static_cast<int>(GetDpiForSystem());
#endif
  HWND window = CreateWindowExW(0, kClassName, L"Velmo", WS_OVERLAPPEDWINDOW,
                                Scale(kOrigin, dpi), Scale(kOrigin, dpi),
                                Scale(kWidth, dpi), Scale(kHeight, dpi),
                                nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;
#ifdef VELMO_BARE_WINDOW_WITH_HOST_CALLS
  ApplyTheme(window);
  WNDCLASSW content_class = {};
  content_class.lpfnWndProc = ContentProc;
  content_class.hInstance = instance;
  content_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  content_class.lpszClassName = kContentClassName;
  if (RegisterClassW(&content_class) == 0) return 1;
  RECT frame;
  GetClientRect(window, &frame);
  content = CreateWindowExW(
      0, kContentClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
      frame.right, frame.bottom, HWND_MESSAGE, nullptr, instance, nullptr);
  if (content == nullptr) return 1;
  SetParent(content, window);
  MoveWindow(content, 0, 0, frame.right, frame.bottom, TRUE);
  SetFocus(content);
#endif
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
#ifdef VELMO_BARE_WINDOW_WITH_HOST_CALLS
  CoUninitialize();
#endif
  return 0;
}
