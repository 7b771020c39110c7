/*
 * Builds the engine object, gives its instance to a native view controller and wraps the resulting
 * view. A null controller_ marks a failed start: there is then no view, redraws do nothing and
 * window messages go back unconsumed.
 */
#include "engine_client/flutter_view_controller.h"

#include <cstdio>

namespace flutter {

FlutterViewController::FlutterViewController(int width, int height,
                                             const EngineProject& project)
    : engine_(std::make_shared<FlutterEngine>(project)) {
  controller_ = FlutterDesktopViewControllerCreate(width, height,
                                                   engine_->HandOverEngine());
  if (!controller_) {
    std::fprintf(stderr, "Failed to create view controller.\n");
    return;
  }
  view_ = std::make_unique<FlutterView>(
      FlutterDesktopViewControllerGetView(controller_));
}

FlutterViewController::~FlutterViewController() {
  if (controller_) {
    // The instance ends while engine_ still exists, because a pending next-frame registration
    // holds a raw pointer to that object.
    FlutterDesktopViewControllerDestroy(controller_);
    controller_ = nullptr;
  }
  view_.reset();
  engine_.reset();
}

void FlutterViewController::ForceRedraw() {
  if (controller_) {
    FlutterDesktopViewControllerForceRedraw(controller_);
  }
}

std::optional<LRESULT> FlutterViewController::HandleTopLevelWindowProc(
    HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (!controller_) {
    return std::nullopt;
  }
  LRESULT result = 0;
  if (FlutterDesktopViewControllerHandleTopLevelWindowProc(
          controller_, hwnd, message, wparam, lparam, &result)) {
    return result;
  }
  return std::nullopt;
}

}  // namespace flutter
