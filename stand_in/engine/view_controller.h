// The record behind a FlutterDesktopViewControllerRef: owns the engine it
// took over and the view that engine renders into. Destroying the controller
// ends the engine: its registrars are destroyed first (while the view and the
// messenger still exist), then the view, then the engine.
//
// Platform thread only.

#ifndef STAND_IN_ENGINE_VIEW_CONTROLLER_H_
#define STAND_IN_ENGINE_VIEW_CONTROLLER_H_

#include <memory>

#include "stand_in/engine/engine_view.h"
#include "stand_in/engine/stand_in_engine.h"

struct FlutterDesktopViewController {
 public:
  // Takes over `engine` and creates its view, `width` x `height` physical
  // pixels. None on failure, after one line on the standard error stream;
  // the engine taken over is then destroyed, since nobody else owns it.
  static std::unique_ptr<FlutterDesktopViewController> Create(
      int width, int height, std::unique_ptr<stand_in::StandInEngine> engine);

  ~FlutterDesktopViewController();

  FlutterDesktopViewController(const FlutterDesktopViewController&) = delete;
  FlutterDesktopViewController& operator=(const FlutterDesktopViewController&) =
      delete;

  stand_in::StandInEngine& engine() { return *engine_; }
  FlutterDesktopView* view() { return view_.get(); }

 private:
  FlutterDesktopViewController() = default;

  std::unique_ptr<stand_in::StandInEngine> engine_;
  std::unique_ptr<FlutterDesktopView> view_;
};

#endif  // STAND_IN_ENGINE_VIEW_CONTROLLER_H_
