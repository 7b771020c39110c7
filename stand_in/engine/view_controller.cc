/*
 * Builds a controller around an engine and its view, and takes the two apart again in a fixed
 * order.
 */
#include "stand_in/engine/view_controller.h"

#include <algorithm>
#include <utility>

std::unique_ptr<FlutterDesktopViewController>
FlutterDesktopViewController::Create(
    int width, int height, std::unique_ptr<stand_in::StandInEngine> engine) {
  // Negative sizes become 0: -5 x 480 asks for a 0 x 480 view.
  width = std::max(width, 0);
  height = std::max(height, 0);
  std::unique_ptr<FlutterDesktopViewController> controller(
      new FlutterDesktopViewController());
  engine->set_taken_over();
  controller->engine_ = std::move(engine);
  controller->view_ =
      FlutterDesktopView::Create(controller->engine_.get(), width, height);
  if (!controller->view_) return nullptr;  // ends the engine
  controller->engine_->AttachView(controller->view_.get(), width, height);
  return controller;
}

FlutterDesktopViewController::~FlutterDesktopViewController() {
  if (!engine_) return;
  engine_->DestroyRegistrars();
  // Also runs after a failed Create, when no view was attached.
  engine_->DetachView();
  view_.reset();
  engine_.reset();
}
