// What the host's tests expect of its plugin table, written out on its own
// (not read from the table) so that a wrong or reordered row fails them.

#ifndef HOST_TESTING_EXPECTED_REGISTRARS_H_
#define HOST_TESTING_EXPECTED_REGISTRARS_H_

namespace test {

// The registrar names in the order the host must register them.
inline constexpr const char* kRegistrarOrder[] = {
    "AgoraRtcEnginePlugin",
    "AudioplayersWindowsPlugin",
    "ConnectivityPlusWindowsPlugin",
    "DesktopDropPlugin",
    "EmojiPickerFlutterPluginCApi",
    "FileSelectorWindows",
    "FirebaseCorePluginCApi",
    "FlutterSecureStorageWindowsPlugin",
    "FlutterWebRTCPlugin",
    "GalPluginCApi",
    "GeolocatorWindows",
    "HotkeyManagerWindowsPluginCApi",
    "IrisMethodChannelPluginCApi",
    "IsarFlutterLibsPlugin",
    "LiveKitPlugin",
    "LocalAuthPlugin",
    "PasteboardPlugin",
    "PermissionHandlerWindowsPlugin",
    "RecordWindowsPluginCApi",
    "ScreenRetrieverPlugin",
    "SharePlusWindowsPluginCApi",
    "SpeechToTextWindows",
    "TrayManagerPlugin",
    "UrlLauncherWindows",
    "VideoPlayerWinPluginCApi",
    "WebviewWindowsPlugin",
    "WindowManagerPlugin",
};

// The one plugin built into the executable; the others are stand-in
// libraries answering on "velmo.stand_in/<registrar name>".
inline constexpr char kBuiltInPlugin[] = "FirebaseCorePluginCApi";

}  // namespace test

#endif  // HOST_TESTING_EXPECTED_REGISTRARS_H_
