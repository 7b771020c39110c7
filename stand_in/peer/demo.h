// `velmo-peer demo`: runs the bundle's velmo.exe (under Wine on Linux) with
// this process playing the Dart side over the stand-in engine's peer
// connection, and prints the start-up conversation as a readable transcript
// on the standard output stream: the engine's events, each firebase_core
// request and its reply in the value notation, the engine's state, the apps'
// heartbeat files, a screenshot of the window (Linux), and how the process
// ended.

#ifndef STAND_IN_PEER_DEMO_H_
#define STAND_IN_PEER_DEMO_H_

#include <chrono>
#include <string>

namespace stand_in {

struct DemoOptions {
  // The folder holding velmo.exe, flutter_windows.dll and data/.
  std::string bundle_dir;
  // Where to save the window's picture as PNG; empty for none.
  std::string screenshot_path;
  // The limit for the whole run; every wait ends by then.
  std::chrono::seconds timeout{120};
};

// Runs the demo. Returns 0 when every step got the answer it expects and
// velmo.exe ended with exit code 0, 1 otherwise (a time-out kills velmo.exe).
int RunDemo(const DemoOptions& options);

}  // namespace stand_in

#endif  // STAND_IN_PEER_DEMO_H_
