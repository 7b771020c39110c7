// Creates the engine from a project and its view at a given size, and owns
// both for as long as the host window shows them.

#ifndef ENGINE_CLIENT_FLUTTER_VIEW_CONTROLLER_H_
#define ENGINE_CLIENT_FLUTTER_VIEW_CONTROLLER_H_

#include <memory>
#include <optional>

#include "engine_client/engine_project.h"
#include "engine_client/flutter_engine.h"
#include "engine_client/flutter_view.h"
#include "engine_client/flutter_windows.h"

namespace flutter {

// Threading: platform thread only.
class FlutterViewController {
 public:
  // `width` and `height` are the view's size in physical pixels. On failure
  // prints "Failed to create view controller." and has no view.
  FlutterViewController(int width, int height, const EngineProject& project);
  // Ends the engine instance, then drops the view and this share of the
  // engine object.
  virtual ~FlutterViewController();

  FlutterViewController(const FlutterViewController&) = delete;
  FlutterViewController& operator=(const FlutterViewController&) = delete;

  FlutterEngine* GetEngine() const { return engine_.get(); }
  // None when the controller could not be created.
  FlutterView* GetView() const { return view_.get(); }

  void ForceRedraw();

  // Gives the engine the first look at a message of the top-level window: the
  // result to return when the engine consumed it, none otherwise.
  std::optional<LRESULT> HandleTopLevelWindowProc(HWND hwnd, UINT message,
                                                  WPARAM wparam, LPARAM lparam);

 private:
  FlutterDesktopViewControllerRef controller_ = nullptr;
  std::shared_ptr<FlutterEngine> engine_;
  std::unique_ptr<FlutterView> view_;
};

}  // namespace flutter

#endif  // ENGINE_CLIENT_FLUTTER_VIEW_CONTROLLER_H_
