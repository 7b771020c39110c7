#include "stand_in/engine/display.h"

#include <shellscalingapi.h>

#include "base/dpi_awareness.h"

namespace stand_in {
namespace {

constexpr UINT kDefaultDpi = 96;

}  // namespace

UINT MonitorDpi(HMONITOR monitor) {
  if (monitor == nullptr) return kDefaultDpi;
  // Real DPI values, not ones scaled for an unaware caller.
  const base::ScopedPerMonitorDpiAwareness awareness;
  UINT dpi_x = 0;
  UINT dpi_y = 0;
  if (SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) &&
      dpi_x != 0) {
    return dpi_x;
  }
  // The system DPI, for a monitor the call does not know.
  HDC screen = GetDC(nullptr);
  const int logical = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return logical > 0 ? static_cast<UINT>(logical) : kDefaultDpi;
}

UINT WindowDpi(HWND window) {
  HMONITOR monitor =
      window != nullptr
          ? MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST)
          : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  return MonitorDpi(monitor);
}

}  // namespace stand_in
