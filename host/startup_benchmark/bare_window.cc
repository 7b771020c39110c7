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

#include <windows.h>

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

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam,
                            LPARAM lparam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      FillRect(dc, &paint.rcPaint,
               reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      EndPaint(window, &paint);
      return 0;
    }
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
  WNDCLASSW window_class = {};
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.lpszClassName = kClassName;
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
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
