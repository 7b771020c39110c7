// The record behind a FlutterDesktopViewRef: the engine's view, a real child
// window that shows the frames the engine renders.
//
// The view is created as a child among the message-only windows; the host
// makes it a child of its top-level window with SetParent and sizes it. A
// frame is the status picture's content, taken whenever the engine asks,
// visible or not (the host shows its window only after the first frame); the
// window paints the latest one whenever the system asks it to, straight into
// the window, so that a frame costs neither a bitmap of the view's size nor
// drawing that nobody sees. The view tells its engine when its size changes
// and when it may have become visible.
//
// Platform thread only. Owned by its view controller.

#ifndef STAND_IN_ENGINE_ENGINE_VIEW_H_
#define STAND_IN_ENGINE_ENGINE_VIEW_H_

#include <windows.h>

#include <memory>

#include "base/win32_handles.h"
#include "stand_in/engine/status_picture.h"

namespace stand_in {
class StandInEngine;
}  // namespace stand_in

struct FlutterDesktopView {
 public:
  // A view of `width` x `height` physical pixels (negative sizes count as 0)
  // for `engine`, which must outlive it. None, after one line on the standard
  // error stream, when a window cannot be created.
  static std::unique_ptr<FlutterDesktopView> Create(
      stand_in::StandInEngine* engine, int width, int height);

  // Destroys the view window (unless the system already did, with the host's
  // window).
  ~FlutterDesktopView();

  FlutterDesktopView(const FlutterDesktopView&) = delete;
  FlutterDesktopView& operator=(const FlutterDesktopView&) = delete;

  // The view window; none once it is destroyed.
  HWND window() const { return window_.get(); }

  // The top-level window that holds the view once the host has made it a
  // child of its own window; none before, and once the view is destroyed.
  HWND TopLevelWindow() const;

  // The view's client size in physical pixels (0 x 0 once destroyed).
  SIZE ClientSize() const;

  // Makes `snapshot` the view's next frame and has the window show it.
  void Render(stand_in::StatusSnapshot snapshot);

 private:
  explicit FlutterDesktopView(stand_in::StandInEngine* engine)
      : engine_(engine) {}

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam,
                                     LPARAM lparam);
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam,
                        LPARAM lparam);
  void Paint(HWND window);

  stand_in::StandInEngine* const engine_;
  base::UniqueWindow window_;
  // The latest frame.
  stand_in::StatusSnapshot frame_;
};

#endif  // STAND_IN_ENGINE_ENGINE_VIEW_H_
