// velmo.exe: the Windows desktop host of the Velmo client. Runs the engine in
// one top-level window until the window is closed.

#include <windows.h>
// COM, which WIN32_LEAN_AND_MEAN leaves out of windows.h.
#include <objbase.h>

#include <cstdlib>
#include <utility>

#include "engine_client/engine_project.h"
#include "host/command_line.h"
#include "host/console.h"
#include "host/flutter_window.h"

int APIENTRY wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous_instance*/,
                      wchar_t* /*command_line*/, int /*show_command*/) {
  AttachOrCreateConsole();

  // Apartment-threaded COM for the platform thread; the result is not
  // examined.
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  flutter::EngineProject project(L"data");
  project.set_dart_entrypoint_arguments(GetCommandLineArguments());

  FlutterWindow window(project);
  const Win32Window::Point origin = {10, 10};
  const Win32Window::Size size = {1280, 720};
  if (!window.Create(L"Velmo", origin, size)) {
    return EXIT_FAILURE;
  }
  window.SetQuitWhenClosed(true);

  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0)) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }

  ::CoUninitialize();
  return EXIT_SUCCESS;
}
