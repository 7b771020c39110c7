/*
 * Takes the picture by running ImageMagick's `import` on the X root window, cropped to the given
 * rectangle. The target file is removed first and measured afterwards, so success rests on what
 * this run wrote.
 */
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/process.h"
#include "stand_in/peer/screenshot.h"
#include "stand_in/peer/system.h"

namespace stand_in {

bool TakeScreenshot(const int64_t window_rect[4], const std::string& path,
                    Deadline deadline, Screenshot* shot, std::string* error) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    *error = "DISPLAY is not set; there is no screen to take the picture from";
    return false;
  }
  const std::filesystem::path file(path);
  std::error_code error_code;
  if (file.has_parent_path()) {
    std::filesystem::create_directories(file.parent_path(), error_code);
  }
  // Without this, an old picture could pass the size check below. Errors here are ignored, as a
  // missing file is normal.
  std::filesystem::remove(file, error_code);

  // Cuts off what lies left of or above the screen: x = -10 with width 100 becomes x = 0 with
  // width 90.
  const int64_t x = std::max<int64_t>(0, window_rect[0]);
  const int64_t y = std::max<int64_t>(0, window_rect[1]);
  const int64_t width = window_rect[2] - (x - window_rect[0]);
  const int64_t height = window_rect[3] - (y - window_rect[1]);
  std::vector<std::string> command = {"import", "-display", display, "-window",
                                      "root"};
  shot->geometry = "the whole screen";
  // If nothing is left after the cut, the whole screen is taken.
  if (width > 0 && height > 0) {
    const std::string crop = std::to_string(width) + "x" +
                             std::to_string(height) + "+" + std::to_string(x) +
                             "+" + std::to_string(y);
    command.insert(command.end(), {"-crop", crop, "+repage"});
    shot->geometry = std::to_string(width) + "x" + std::to_string(height) +
                     " at " + std::to_string(x) + "," + std::to_string(y);
  }
  command.push_back(path);
  if (!base::RunToEnd(ChildOptions(command), TimeLeft(deadline), error)) {
    return false;
  }
  shot->size = std::filesystem::file_size(file, error_code);
  // `error_code` must be tested too, because file_size() returns a huge value on failure, not 0.
  if (error_code || shot->size == 0) {
    *error = "the screenshot tool wrote no picture";
    return false;
  }
  return true;
}

}  // namespace stand_in
