// The engine's view: the child window that shows the engine's output.

#ifndef ENGINE_CLIENT_FLUTTER_VIEW_H_
#define ENGINE_CLIENT_FLUTTER_VIEW_H_

#include "engine_client/flutter_windows.h"

namespace flutter {

// Does not own the view handle: the engine does.
class FlutterView {
 public:
  explicit FlutterView(FlutterDesktopViewRef view) : view_(view) {}
  virtual ~FlutterView() = default;

  FlutterView(const FlutterView&) = delete;
  FlutterView& operator=(const FlutterView&) = delete;

  HWND GetWindowHandle() const { return FlutterDesktopViewGetHWND(view_); }

 private:
  const FlutterDesktopViewRef view_;
};

}  // namespace flutter

#endif  // ENGINE_CLIENT_FLUTTER_VIEW_H_
