// The host's one top-level window: starts the engine in a view sized to its
// client area, registers every plugin with that engine, makes the view its
// child content and shows itself once the engine has rendered its first
// frame. Every window message is offered to the engine first.
//
// Threading: platform thread only.

#ifndef HOST_FLUTTER_WINDOW_H_
#define HOST_FLUTTER_WINDOW_H_

#include <memory>

#include "engine_client/engine_project.h"
#include "engine_client/flutter_view_controller.h"
#include "host/win32_window.h"

class FlutterWindow : public Win32Window {
 public:
  // Keeps a copy of `project`; the engine starts in Create.
  explicit FlutterWindow(const flutter::EngineProject& project);
  // Destroys the view controller (and with it the engine and every plugin
  // registrar), then the native window if it still exists.
  ~FlutterWindow() override;

 protected:
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam,
                        LPARAM lparam) override;
  bool OnCreate() override;
  void OnDestroy() override;

 private:
  flutter::EngineProject project_;
  // Present from a successful OnCreate until OnDestroy.
  std::unique_ptr<flutter::FlutterViewController> flutter_controller_;
};

#endif  // HOST_FLUTTER_WINDOW_H_
