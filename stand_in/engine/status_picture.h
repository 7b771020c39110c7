// The picture the stand-in engine renders into its view: the title of the
// window that shows it, the frame number, the registered plugins, the
// channels with a handler and the apps named in replies.

#ifndef STAND_IN_ENGINE_STATUS_PICTURE_H_
#define STAND_IN_ENGINE_STATUS_PICTURE_H_

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace stand_in {

// What one frame shows. Texts are UTF-8.
struct StatusSnapshot {
  std::string title;
  int64_t frame = 0;
  int64_t textures = 0;
  std::vector<std::string> plugins;
  std::vector<std::string> channels;
  std::vector<std::string> apps;
};

// Draws `snapshot` over all of `area` of `dc`.
void DrawStatusPicture(HDC dc, const RECT& area,
                       const StatusSnapshot& snapshot);

}  // namespace stand_in

#endif  // STAND_IN_ENGINE_STATUS_PICTURE_H_
