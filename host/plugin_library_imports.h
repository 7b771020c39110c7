// The registration functions of the plugins that live in their own libraries
// (the library rows of host/plugin_list.txt, generated into plugin_list.inc),
// imported by name: the loader binds each one when the process starts, and a
// missing library or function stops the process from starting at all.

#ifndef HOST_PLUGIN_LIBRARY_IMPORTS_H_
#define HOST_PLUGIN_LIBRARY_IMPORTS_H_

#include "engine_client/flutter_windows.h"

extern "C" {
#define VELMO_LIBRARY_PLUGIN(registrar, function, library) \
  __declspec(dllimport) void function(FlutterDesktopPluginRegistrarRef);
#define VELMO_BUILT_IN_PLUGIN(registrar, function)
#include "host/plugin_list.inc"
#undef VELMO_LIBRARY_PLUGIN
#undef VELMO_BUILT_IN_PLUGIN
}  // extern "C"

#endif  // HOST_PLUGIN_LIBRARY_IMPORTS_H_
