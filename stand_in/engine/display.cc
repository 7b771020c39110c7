#include "stand_in/engine/display.h"

#include <shellscalingapi.h>

namespace stand_in {
namespace {

constexpr UINT kDefaultDpi = 96;

// Makes the calling thread per-monitor DPI aware for a scope, so that the
// system reports real DPI values rather than ones scaled for an unaware
// caller.
class PerMonitorAwareness {
 public:
  PerMonitorAwareness()
      : previous_(SetThreadDpiAwarenessContext(
            DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {}
  ~PerMonitorAwareness() {
    if (previous_ != nullptr) SetThreadDpiAwarenessContext(previous_);
  }

  PerMonitorAwareness(const PerMonitorAwareness&) = delete;
  PerMonitorAwareness& operator=(const PerMonitorAwareness&) = delete;

 private:
  const DPI_AWARENESS_CONTEXT previous_;
};

}  // namespace

UINT MonitorDpi(HMONITOR monitor) {
  if (monitor == nullptr) return kDefaultDpi;
  PerMonitorAwareness awareness;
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
