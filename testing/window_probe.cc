// A Windows program that shows a window for the milliseconds its argument
// gives, then closes it and exits with status 0: for the check that Wine's
// desktop process, which the first window starts, holds nobody's output.

#include <windows.h>

#include <cstdlib>

namespace {

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam,
                            LPARAM lparam) {
  switch (message) {
    case WM_TIMER:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const UINT milliseconds =
      argc > 1 ? static_cast<UINT>(std::strtoul(argv[1], nullptr, 10)) : 1000;
  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"VELMO_WINDOW_PROBE";
  if (RegisterClassW(&window_class) == 0) return 1;
  HWND window = CreateWindowExW(
      0, window_class.lpszClassName, L"window_probe", WS_OVERLAPPEDWINDOW,
      CW_USEDEFAULT, CW_USEDEFAULT, 200, 100, nullptr, nullptr,
      window_class.hInstance, nullptr);
  if (window == nullptr) return 1;
  ShowWindow(window, SW_SHOWNOACTIVATE);
  SetTimer(window, 1, milliseconds, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    DispatchMessageW(&message);
  }
  return 0;
}
