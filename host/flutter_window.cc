#include "host/flutter_window.h"

#include <optional>
#include <utility>

#include "host/plugin_table.h"

FlutterWindow::FlutterWindow(const flutter::EngineProject& project)
    : project_(project) {}

FlutterWindow::~FlutterWindow() { flutter_controller_.reset(); }

bool FlutterWindow::OnCreate() {
  if (!Win32Window::OnCreate()) return false;

  // The client area is already in physical pixels: Create scaled it.
  const RECT frame = ClientArea();
  flutter_controller_ = std::make_unique<flutter::FlutterViewController>(
      frame.right - frame.left, frame.bottom - frame.top, project_);
  if (flutter_controller_->GetEngine() == nullptr ||
      flutter_controller_->GetView() == nullptr) {
    // A controller that failed to start holds the handle of an engine that
    // was refused or has ended: drop it, so that no later message hands that
    // handle to the engine.
    flutter_controller_.reset();
    return false;
  }
  RegisterPlugins(flutter_controller_->GetEngine());
  AttachContent(flutter_controller_->GetView()->GetWindowHandle());

  // The controller, and with it any pending callback, ends before this
  // window does.
  flutter_controller_->GetEngine()->SetNextFrameCallback([this]() { Show(); });
  flutter_controller_->ForceRedraw();
  return true;
}

void FlutterWindow::OnDestroy() {
  if (flutter_controller_) {
    std::unique_ptr<flutter::FlutterViewController> controller =
        std::move(flutter_controller_);
    controller.reset();
  }
  Win32Window::OnDestroy();
}

LRESULT FlutterWindow::HandleMessage(HWND window, UINT message, WPARAM wparam,
                                     LPARAM lparam) {
  if (flutter_controller_) {
    std::optional<LRESULT> result =
        flutter_controller_->HandleTopLevelWindowProc(window, message, wparam,
                                                      lparam);
    if (result) return *result;
  }

  if (message == WM_FONTCHANGE && flutter_controller_) {
    flutter_controller_->GetEngine()->ReloadSystemFonts();
  }

  return Win32Window::HandleMessage(window, message, wparam, lparam);
}
