#include "host/plugin_table.h"

#include <string>

#include "core_plugin/firebase_core_plugin_c_api.h"

// The plugins in their own libraries, imported by name and bound by the
// loader when the process starts: a missing library or function stops the
// process from starting at all.
extern "C" {
// agora_rtc_engine_plugin.dll
__declspec(dllimport) void AgoraRtcEnginePluginRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
// audioplayers_windows_plugin.dll
__declspec(dllimport) void AudioplayersWindowsPluginRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
// connectivity_plus_plugin.dll
__declspec(dllimport) void ConnectivityPlusWindowsPluginRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
// desktop_drop_plugin.dll
__declspec(dllimport) void DesktopDropPluginRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
// emoji_picker_flutter_plugin.dll
__declspec(dllimport) void EmojiPickerFlutterPluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
// file_selector_windows_plugin.dll
__declspec(dllimport) void FileSelectorWindowsRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
// flutter_secure_storage_windows_plugin.dll
__declspec(dllimport) void FlutterSecureStorageWindowsPluginRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
// flutter_webrtc_plugin.dll
__declspec(dllimport) void FlutterWebRTCPluginRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
// gal_plugin.dll
__declspec(dllimport) void GalPluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
// geolocator_windows_plugin.dll
__declspec(dllimport) void GeolocatorWindowsRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
// hotkey_manager_windows_plugin.dll
__declspec(dllimport) void HotkeyManagerWindowsPluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
// iris_method_channel_plugin.dll
__declspec(dllimport) void IrisMethodChannelPluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
// isar_flutter_libs_plugin.dll
__declspec(dllimport) void IsarFlutterLibsPluginRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
// livekit_client_plugin.dll
__declspec(dllimport) void LiveKitPluginRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
// local_auth_windows_plugin.dll
__declspec(dllimport) void LocalAuthPluginRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
// pasteboard_plugin.dll
__declspec(dllimport) void PasteboardPluginRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
// permission_handler_windows_plugin.dll
__declspec(dllimport) void PermissionHandlerWindowsPluginRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
// record_windows_plugin.dll
__declspec(dllimport) void RecordWindowsPluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
// screen_retriever_plugin.dll
__declspec(dllimport) void ScreenRetrieverPluginRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
// share_plus_plugin.dll
__declspec(dllimport) void SharePlusWindowsPluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
// speech_to_text_windows_plugin.dll
__declspec(dllimport) void SpeechToTextWindowsRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
// tray_manager_plugin.dll
__declspec(dllimport) void TrayManagerPluginRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
// url_launcher_windows_plugin.dll
__declspec(dllimport) void UrlLauncherWindowsRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
// video_player_win_plugin.dll
__declspec(dllimport) void VideoPlayerWinPluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
// webview_flutter_windows_plugin.dll
__declspec(dllimport) void WebviewWindowsPluginRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
// window_manager_plugin.dll
__declspec(dllimport) void WindowManagerPluginRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
}  // extern "C"

// FirebaseCorePluginCApi is built in: the function is this executable's own
// export.
const PluginTableRow kPluginTable[] = {
    {"AgoraRtcEnginePlugin", &AgoraRtcEnginePluginRegisterWithRegistrar},
    {"AudioplayersWindowsPlugin",
     &AudioplayersWindowsPluginRegisterWithRegistrar},
    {"ConnectivityPlusWindowsPlugin",
     &ConnectivityPlusWindowsPluginRegisterWithRegistrar},
    {"DesktopDropPlugin", &DesktopDropPluginRegisterWithRegistrar},
    {"EmojiPickerFlutterPluginCApi",
     &EmojiPickerFlutterPluginCApiRegisterWithRegistrar},
    {"FileSelectorWindows", &FileSelectorWindowsRegisterWithRegistrar},
    {"FirebaseCorePluginCApi", &FirebaseCorePluginCApiRegisterWithRegistrar},
    {"FlutterSecureStorageWindowsPlugin",
     &FlutterSecureStorageWindowsPluginRegisterWithRegistrar},
    {"FlutterWebRTCPlugin", &FlutterWebRTCPluginRegisterWithRegistrar},
    {"GalPluginCApi", &GalPluginCApiRegisterWithRegistrar},
    {"GeolocatorWindows", &GeolocatorWindowsRegisterWithRegistrar},
    {"HotkeyManagerWindowsPluginCApi",
     &HotkeyManagerWindowsPluginCApiRegisterWithRegistrar},
    {"IrisMethodChannelPluginCApi",
     &IrisMethodChannelPluginCApiRegisterWithRegistrar},
    {"IsarFlutterLibsPlugin", &IsarFlutterLibsPluginRegisterWithRegistrar},
    {"LiveKitPlugin", &LiveKitPluginRegisterWithRegistrar},
    {"LocalAuthPlugin", &LocalAuthPluginRegisterWithRegistrar},
    {"PasteboardPlugin", &PasteboardPluginRegisterWithRegistrar},
    {"PermissionHandlerWindowsPlugin",
     &PermissionHandlerWindowsPluginRegisterWithRegistrar},
    {"RecordWindowsPluginCApi", &RecordWindowsPluginCApiRegisterWithRegistrar},
    {"ScreenRetrieverPlugin", &ScreenRetrieverPluginRegisterWithRegistrar},
    {"SharePlusWindowsPluginCApi",
     &SharePlusWindowsPluginCApiRegisterWithRegistrar},
    {"SpeechToTextWindows", &SpeechToTextWindowsRegisterWithRegistrar},
    {"TrayManagerPlugin", &TrayManagerPluginRegisterWithRegistrar},
    {"UrlLauncherWindows", &UrlLauncherWindowsRegisterWithRegistrar},
    {"VideoPlayerWinPluginCApi",
     &VideoPlayerWinPluginCApiRegisterWithRegistrar},
    {"WebviewWindowsPlugin", &WebviewWindowsPluginRegisterWithRegistrar},
    {"WindowManagerPlugin", &WindowManagerPluginRegisterWithRegistrar},
};

const size_t kPluginTableSize = sizeof(kPluginTable) / sizeof(kPluginTable[0]);

void RegisterPlugins(flutter::PluginRegistry* registry) {
  for (const PluginTableRow& row : kPluginTable) {
    row.register_with_registrar(
        registry->GetRegistrarForPlugin(row.registrar_name));
  }
}
