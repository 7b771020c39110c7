/*
 * Attaches to the parent's console or, failing that under a debugger, opens a new one for stdout
 * and stderr. The resync calls come last, once both streams have been reopened.
 */
#include "host/console.h"

#include <io.h>
#include <windows.h>

#include <cstdio>
#include <ios>

#include "engine_client/flutter_windows.h"

namespace {

void CreateAndAttachConsole() {
  if (!::AllocConsole()) return;

  FILE* unused = nullptr;
  if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0) {
    _dup2(_fileno(stdout), 1);
  }
  if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0) {
    _dup2(_fileno(stdout), 2);
  }
  std::ios::sync_with_stdio();
  FlutterDesktopResyncOutputStreams();
}

}  // namespace

void AttachOrCreateConsole() {
  if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::IsDebuggerPresent()) {
    CreateAndAttachConsole();
  }
}
