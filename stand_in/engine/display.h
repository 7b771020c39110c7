// What the stand-in engine reports about the display.

#ifndef STAND_IN_ENGINE_DISPLAY_H_
#define STAND_IN_ENGINE_DISPLAY_H_

#include <windows.h>

namespace stand_in {

// The monitor's effective DPI as the system sets it (96 meaning scale 1),
// whatever the calling thread's own DPI awareness. 96 for an absent monitor
// or when the system cannot tell.
UINT MonitorDpi(HMONITOR monitor);

// The DPI of the monitor that holds most of `window`, or of the primary
// monitor when there is no window.
UINT WindowDpi(HWND window);

}  // namespace stand_in

#endif  // STAND_IN_ENGINE_DISPLAY_H_
