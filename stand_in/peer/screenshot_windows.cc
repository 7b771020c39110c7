/*
 * Always reports failure with a fixed message, leaving `shot` and the disk untouched.
 */
#include "stand_in/peer/screenshot.h"

namespace stand_in {

bool TakeScreenshot(const int64_t[4], const std::string&, Deadline, Screenshot*,
                    std::string* error) {
  *error =
      "velmo-peer takes screenshots on Linux only (X display, ImageMagick)";
  return false;
}

}  // namespace stand_in
