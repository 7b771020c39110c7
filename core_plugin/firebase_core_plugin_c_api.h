// The registration function that the host's plugin table calls for the
// built-in firebase_core plugin. It is the executable's only export.

#ifndef CORE_PLUGIN_FIREBASE_CORE_PLUGIN_C_API_H_
#define CORE_PLUGIN_FIREBASE_CORE_PLUGIN_C_API_H_

#include "engine_client/flutter_windows.h"

#ifdef __cplusplus
extern "C" {
#endif

__declspec(dllexport) void FirebaseCorePluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // CORE_PLUGIN_FIREBASE_CORE_PLUGIN_C_API_H_
