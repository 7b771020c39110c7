// The 26 stand-in plugin libraries, each loaded by its file name from beside
// the test: the one export, the answer on the plugin's channel through the
// stand-in engine, and the line printed without a registrar.

#include <windows.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "base/function_cast.h"
#include "base/win32_handles.h"
#include "engine_client/encodable_value.h"
#include "engine_client/flutter_windows.h"
#include "engine_client/standard_codec.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "stand_in/engine/stand_in_control.h"
#include "stand_in/engine/testing/stand_in_testing.h"
#include "testing/stderr_capture.h"

namespace {

using ::test::Bytes;
using ::test::PumpUntil;
using ::testing::ElementsAre;

// The registrar name is the source of the export name, the channel and the expected answer; the
// file name serves only to load the library. Neither can be worked out from the other:
// WebviewWindowsPlugin, for one, is in webview_flutter_windows_plugin.dll.
struct PluginLibrary {
  const char* registrar_name;
  const wchar_t* file_name;
};

// A row added here is covered by every test that loops over the table. Registrar names must
// differ, because one test expects as many channels as there are rows, and the first two rows
// serve as the pair whose registrars are swapped.
constexpr PluginLibrary kPluginLibraries[] = {
    {"AgoraRtcEnginePlugin", L"agora_rtc_engine_plugin.dll"},
    {"AudioplayersWindowsPlugin", L"audioplayers_windows_plugin.dll"},
    {"ConnectivityPlusWindowsPlugin", L"connectivity_plus_plugin.dll"},
    {"DesktopDropPlugin", L"desktop_drop_plugin.dll"},
    {"EmojiPickerFlutterPluginCApi", L"emoji_picker_flutter_plugin.dll"},
    {"FileSelectorWindows", L"file_selector_windows_plugin.dll"},
    {"FlutterSecureStorageWindowsPlugin",
     L"flutter_secure_storage_windows_plugin.dll"},
    {"FlutterWebRTCPlugin", L"flutter_webrtc_plugin.dll"},
    {"GalPluginCApi", L"gal_plugin.dll"},
    {"GeolocatorWindows", L"geolocator_windows_plugin.dll"},
    {"HotkeyManagerWindowsPluginCApi", L"hotkey_manager_windows_plugin.dll"},
    {"IrisMethodChannelPluginCApi", L"iris_method_channel_plugin.dll"},
    {"IsarFlutterLibsPlugin", L"isar_flutter_libs_plugin.dll"},
    {"LiveKitPlugin", L"livekit_client_plugin.dll"},
    {"LocalAuthPlugin", L"local_auth_windows_plugin.dll"},
    {"PasteboardPlugin", L"pasteboard_plugin.dll"},
    {"PermissionHandlerWindowsPlugin",
     L"permission_handler_windows_plugin.dll"},
    {"RecordWindowsPluginCApi", L"record_windows_plugin.dll"},
    {"ScreenRetrieverPlugin", L"screen_retriever_plugin.dll"},
    {"SharePlusWindowsPluginCApi", L"share_plus_plugin.dll"},
    {"SpeechToTextWindows", L"speech_to_text_windows_plugin.dll"},
    {"TrayManagerPlugin", L"tray_manager_plugin.dll"},
    {"UrlLauncherWindows", L"url_launcher_windows_plugin.dll"},
    {"VideoPlayerWinPluginCApi", L"video_player_win_plugin.dll"},
    {"WebviewWindowsPlugin", L"webview_flutter_windows_plugin.dll"},
    {"WindowManagerPlugin", L"window_manager_plugin.dll"},
};

using RegisterFunction = void (*)(FlutterDesktopPluginRegistrarRef);

using ScopedEngine =
    base::UniqueHandle<FlutterDesktopEngineRef, FlutterDesktopEngineDestroy>;

// The names in a loaded module's export directory, in the directory's order.
std::vector<std::string> ExportedNames(HMODULE module) {
  // A loaded module's handle is the address its image is mapped at, so the image-relative offsets
  // in the headers can be added to it directly.
  const auto* base = reinterpret_cast<const uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt =
      reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  std::vector<std::string> names;
  // Without an export directory the list is empty and the count check at the end is not reached.
  if (directory.VirtualAddress == 0) return names;
  const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(
      base + directory.VirtualAddress);
  // Two steps of offsets: the directory gives the offset of an array, and each 32-bit entry of
  // that array is the offset of one null-terminated name.
  const auto* name_offsets =
      reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    names.emplace_back(reinterpret_cast<const char*>(base + name_offsets[i]));
  }
  // Functions exported by ordinal only would not show up among the names.
  // A zero address marks an unused ordinal, not an export (LLVM's linker
  // leaves ordinal 0 unused).
  const auto* addresses =
      reinterpret_cast<const DWORD*>(base + exports->AddressOfFunctions);
  // With addresses {0, x} and one name, the count is 1 and matches; a second used address without
  // a name would make it 2 and fail.
  DWORD functions = 0;
  for (DWORD i = 0; i < exports->NumberOfFunctions; ++i) {
    if (addresses[i] != 0) ++functions;
  }
  // This has to be an EXPECT: an ASSERT returns without a value, which does not compile in a
  // function that returns a vector.
  EXPECT_EQ(functions, exports->NumberOfNames);
  return names;
}

// For "GalPlugin" this looks up "GalPluginRegisterWithRegistrar". GetProcAddress gives null for a
// missing export, so callers assert on the result before they call it.
RegisterFunction FindRegisterFunction(HMODULE module,
                                      const std::string& registrar_name) {
  return base::FunctionCast<RegisterFunction>(GetProcAddress(
      module, (registrar_name + "RegisterWithRegistrar").c_str()));
}

class StandInPluginsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FlutterDesktopEngineProperties properties = test::BundleProperties();
    engine_.reset(FlutterDesktopEngineCreate(&properties));
    // A fatal failure in SetUp keeps the test body from running, so the tests use engine_ without
    // checking it again.
    ASSERT_TRUE(engine_) << "no placeholder bundle beside the test";
  }

  // Loads a plugin library for the rest of the test: it outlives the engine,
  // which may hold its handler until the end.
  HMODULE Load(const wchar_t* file_name) {
    // A failed load is left for the caller to notice: each test asserts on the returned handle
    // under a trace that names the library.
    modules_.emplace_back(LoadLibraryW(file_name));
    return modules_.back().get();
  }

  // Members are destroyed in reverse order, so the engine goes first, then the libraries, then
  // lines_. Declaring modules_ after engine_ would unload the handlers' code while the engine may
  // still hold pointers to it.
  test::EngineLines lines_;
  std::vector<base::UniqueModule> modules_;
  ScopedEngine engine_;
};

// Loading is enough here, as nothing is registered. ElementsAre fixes the number of names as well
// as the text, so an extra export fails too.
TEST_F(StandInPluginsTest, EachLibraryExportsOnlyItsRegistrationFunction) {
  for (const PluginLibrary& library : kPluginLibraries) {
    SCOPED_TRACE(library.registrar_name);
    HMODULE module = Load(library.file_name);
    ASSERT_NE(module, nullptr);
    EXPECT_THAT(ExportedNames(module),
                ElementsAre(std::string(library.registrar_name) +
                            "RegisterWithRegistrar"));
  }
}

TEST_F(StandInPluginsTest, EachLibraryAnswersOnItsChannelWithItsName) {
  // Ids run on across the libraries, 1 to 78 for 26 rows of three requests, because lines_ gathers
  // the responses of the whole test and finds them by id.
  int64_t next_id = 1;
  for (const PluginLibrary& library : kPluginLibraries) {
    SCOPED_TRACE(library.registrar_name);
    HMODULE module = Load(library.file_name);
    ASSERT_NE(module, nullptr);
    RegisterFunction register_function =
        FindRegisterFunction(module, library.registrar_name);
    ASSERT_NE(register_function, nullptr);

    FlutterDesktopPluginRegistrarRef registrar =
        FlutterDesktopEngineGetPluginRegistrar(engine_.get(),
                                               library.registrar_name);
    ASSERT_NE(registrar, nullptr);
    // Registration comes before the first delivery, since it is what puts the handler on the
    // channel.
    register_function(registrar);

    const std::string channel =
        std::string("velmo.stand_in/") + library.registrar_name;
    // Any message gets the same answer, also an empty one.
    for (const Bytes& request :
         {Bytes{}, Bytes{0x00}, Bytes{0x07, 0x01, 'x'}}) {
      const int64_t id = next_id++;
      ASSERT_TRUE(test::Deliver(engine_.get(), id, channel, request));
      ASSERT_TRUE(PumpUntil([&] { return lines_.Answered(id); }));
      // The state is asserted before the bytes, so a response of another kind is reported as such.
      const test::Response response = lines_.ResponseTo(id);
      ASSERT_EQ(response.state, test::ResponseState::kAnswered);
      ASSERT_TRUE(response.bytes.has_value());

      const std::string name = library.registrar_name;
      // The encoding is spelled out by hand, so that this check does not rest on the codec:
      // LiveKitPlugin gives 0x07, 0x0D and its 13 characters. A single size byte is right only
      // below 254 bytes; the longest name in the table has 33.
      Bytes expected = {0x07, static_cast<uint8_t>(name.size())};
      expected.insert(expected.end(), name.begin(), name.end());
      EXPECT_EQ(*response.bytes, expected);
      // Decoding then shows that the client's codec reads the same bytes as a plain string.
      std::unique_ptr<flutter::EncodableValue> decoded =
          flutter::StandardMessageCodec::GetInstance().DecodeMessage(
              *response.bytes);
      ASSERT_NE(decoded, nullptr);
      EXPECT_EQ(*decoded, flutter::EncodableValue(name));
    }
  }
  // All the libraries registered with this one engine, so two that shared a channel would bring
  // the count below the number of rows.
  EXPECT_EQ(lines_.State(engine_.get()).channels.size(),
            std::size(kPluginLibraries));
}

// Handed another plugin's registrar, a plugin still answers on its own
// channel, with the name of the registrar it was given: a table that swaps
// two plugins' functions shows in their answers.
TEST_F(StandInPluginsTest, EachLibraryAnswersWithTheRegistrarItWasGiven) {
  const PluginLibrary& first = kPluginLibraries[0];
  const PluginLibrary& second = kPluginLibraries[1];
  // The library from row 0 gets the registrar named in row 1 and must answer
  // "AudioplayersWindowsPlugin" on its own channel, velmo.stand_in/AgoraRtcEnginePlugin; the
  // second entry is the reverse.
  const struct {
    const PluginLibrary& library;
    const char* given;
  } kSwapped[] = {{first, second.registrar_name},
                  {second, first.registrar_name}};
  int64_t id = 1;
  for (const auto& swapped : kSwapped) {
    SCOPED_TRACE(swapped.library.registrar_name);
    HMODULE module = Load(swapped.library.file_name);
    ASSERT_NE(module, nullptr);
    // The export is looked up under the library's own name; only the registrar passed to it is
    // swapped.
    RegisterFunction register_function =
        FindRegisterFunction(module, swapped.library.registrar_name);
    ASSERT_NE(register_function, nullptr);
    register_function(
        FlutterDesktopEngineGetPluginRegistrar(engine_.get(), swapped.given));

    ASSERT_TRUE(test::Deliver(
        engine_.get(), id,
        std::string("velmo.stand_in/") + swapped.library.registrar_name,
        Bytes{0x00}));
    ASSERT_TRUE(PumpUntil([&] {
      return lines_.ResponseTo(id).state == test::ResponseState::kAnswered;
    }));
    const test::Response response = lines_.ResponseTo(id);
    ASSERT_TRUE(response.bytes.has_value());
    std::unique_ptr<flutter::EncodableValue> decoded =
        flutter::StandardMessageCodec::GetInstance().DecodeMessage(
            *response.bytes);
    ASSERT_NE(decoded, nullptr);
    // A decoded value that is not a string gives null here and fails the assertion, where std::get
    // would throw.
    const auto* name = std::get_if<std::string>(decoded.get());
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(*name, swapped.given);
    ++id;
  }
}

TEST_F(StandInPluginsTest, WithoutRegistrarPrintsOneLineAndSetsNothingUp) {
  for (const PluginLibrary& library : kPluginLibraries) {
    SCOPED_TRACE(library.registrar_name);
    HMODULE module = Load(library.file_name);
    ASSERT_NE(module, nullptr);
    RegisterFunction register_function =
        FindRegisterFunction(module, library.registrar_name);
    ASSERT_NE(register_function, nullptr);

    // The capture spans the one call and is finished before any check, so it holds what the
    // library printed.
    test::StderrCapture capture;
    register_function(nullptr);
    const std::string printed = capture.Finish();
    EXPECT_THAT(printed, ::testing::StartsWith(library.registrar_name));
    // This is an ASSERT because back() below needs a non-empty string, which one counted newline
    // guarantees.
    ASSERT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
    EXPECT_EQ(printed.back(), '\n');
  }
  // No channel may exist now, and the event check also rules out a handler that was set and
  // cleared again.
  EXPECT_TRUE(lines_.State(engine_.get()).channels.empty());
  EXPECT_TRUE(lines_.EventsNamed("handler_set").empty());
}

}  // namespace
