// A Windows program that shows a window for the milliseconds its argument
// gives, then exits with status 0: for the check that Wine's desktop process,
// which the first window starts, holds nobody's output.

#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv) {
  const UINT milliseconds =
      argc > 1 ? static_cast<UINT>(std::strtoul(argv[1], nullptr, 10)) : 1000;
  HWND window = CreateWindowExW(0, L"STATIC", L"window_probe",
                                WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT,
                                CW_USEDEFAULT, 200, 100, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) return 1;
  // A thread timer: its WM_TIMER comes with no window and ends the loop.
  SetTimer(nullptr, 0, milliseconds, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.hwnd == nullptr && message.message == WM_TIMER) break;
    DispatchMessageW(&message);
  }
  DestroyWindow(window);
  return 0;
}
