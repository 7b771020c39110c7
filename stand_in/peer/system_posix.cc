// The peer's system on Linux: Windows programs run under Wine.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "stand_in/peer/heartbeat_files.h"
#include "stand_in/peer/system.h"

namespace stand_in {
namespace {

// Tried only after PATH, and only used when it can be executed.
constexpr char kWineFallback[] = "/usr/lib/wine/wine64";

// wine64 in PATH, or the Debian package's own path; empty when neither
// exists.
std::string FindWine() {
  std::string wine = base::FindInPath("wine64").string();
  // Asking for X_OK rather than mere existence means a file there that this user may not run
  // counts as no Wine at all, so the caller gets the error text instead of a failed start.
  if (wine.empty() && ::access(kWineFallback, X_OK) == 0) wine = kWineFallback;
  return wine;
}

}  // namespace

bool WindowsProgramCommand(const std::string& program,
                           const std::vector<std::string>& arguments,
                           std::vector<std::string>* command,
                           std::string* error) {
  const std::string wine = FindWine();
  if (wine.empty()) {
    *error = "wine64 is neither in PATH nor at " + std::string(kWineFallback);
    return false;
  }
  *command = {wine, program};
  // Each argument stays an element of its own, with no quoting, so empty ones and ones with spaces
  // survive: {"--a", ""} gives four elements, Wine and the program first.
  command->insert(command->end(), arguments.begin(), arguments.end());
  return true;
}

std::string WindowsPathOf(const std::string& path) {
  // Wine maps drive Z: to the root folder by default, so the path must be absolute:
  // /work/velmo.exe becomes Z:\work\velmo.exe, while a relative one would lack the backslash after
  // the colon.
  std::string windows = "Z:" + path;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return windows;
}

std::vector<std::string> HeartbeatFolders() {
  return HeartbeatDirectories(WinePrefix());
}

std::string HeartbeatPlace() { return "Wine prefix " + WinePrefix(); }

std::string TodayUtc() {
  const std::time_t now = std::time(nullptr);
  std::tm parts = {};
  char text[32] = {};
  // Either call can fail, and both failures give an empty text, which callers must tell from a
  // date.
  if (::gmtime_r(&now, &parts) == nullptr ||
      std::strftime(text, sizeof(text), "%Y-%m-%d", &parts) == 0) {
    return {};
  }
  return text;
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

// POSIX streams write "\n" unchanged, so there is nothing to switch here.
void KeepLineEnds() {}

// By default SIGPIPE ends the process; ignored, a write to a closed pipe or socket fails with
// EPIPE and can be reported.
void IgnoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

bool HasScreen(std::string* why) {
  const char* display = std::getenv("DISPLAY");
  // A DISPLAY that is set but empty counts as none.
  if (display != nullptr && *display != '\0') return true;
  *why = "no DISPLAY: start Xvfb (tools/wine-keep-alive.sh does)";
  return false;
}

int64_t ProcessId() { return ::getpid(); }

}  // namespace stand_in
