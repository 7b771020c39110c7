// A picture of a window's rectangle on the screen, saved as PNG. On Linux it
// is taken from the X display (DISPLAY) with ImageMagick's `import`
// (screenshot_posix.cc); on Windows there is none yet (screenshot_windows.cc).

#ifndef STAND_IN_PEER_SCREENSHOT_H_
#define STAND_IN_PEER_SCREENSHOT_H_

#include <cstdint>
#include <string>

#include "stand_in/peer/deadline.h"

namespace stand_in {

struct Screenshot {
  std::string geometry;  // "WxH at X,Y", or "the whole screen"
  uint64_t size = 0;     // bytes of the file written
};

// Saves the part of the screen that the rectangle `window_rect` ([x, y,
// width, height]) covers, kept on the screen, at `path` (its folder is
// created; an old file is replaced). False, with `*error` set to one line,
// when there is no screen, or the tool fails, does not end by `deadline` or
// writes nothing.
bool TakeScreenshot(const int64_t window_rect[4], const std::string& path,
                    Deadline deadline, Screenshot* shot, std::string* error);

}  // namespace stand_in

#endif  // STAND_IN_PEER_SCREENSHOT_H_
