// The Flutter host window over the stand-in engine and the stand-in plugin
// libraries beside the test: start-up order, the view as child content,
// showing after the first frame, the engine's first look at messages, and the
// failed start.

#include "host/flutter_window.h"

#include <windows.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/function_cast.h"
#include "engine_client/engine_project.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "host/plugin_table.h"
#include "host/testing/expected_registrars.h"
#include "stand_in/engine/stand_in_control.h"
#include "stand_in/engine/testing/stand_in_testing.h"
#include "testing/stderr_capture.h"

namespace {

using test::Bytes;
using test::EngineLines;
using test::PumpUntil;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::IsEmpty;

using test::kBuiltInPlugin;
using test::kRegistrarOrder;
constexpr int kFirebaseCoreChannels = 6;

// Refuses the creation of every child window on this thread while it lives,
// so that the engine is created but its view is not.
class ChildWindowsRefused {
 public:
  ChildWindowsRefused()
      : hook_(SetWindowsHookExW(WH_CBT, &Hook, nullptr, GetCurrentThreadId())) {
  }
  ~ChildWindowsRefused() {
    if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
  }
  ChildWindowsRefused(const ChildWindowsRefused&) = delete;
  ChildWindowsRefused& operator=(const ChildWindowsRefused&) = delete;

  bool active() const { return hook_ != nullptr; }

 private:
  static LRESULT CALLBACK Hook(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HCBT_CREATEWND &&
        (reinterpret_cast<CBT_CREATEWNDW*>(lparam)->lpcs->style & WS_CHILD)) {
      return 1;  // refuses the window
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
  }

  HHOOK hook_;
};

// While it lives, this executable's calls of one function imported from a
// library go to `replacement` instead: the slot of the import address table
// that the loader bound is rewritten, and restored at the end.
class ImportReplaced {
 public:
  ImportReplaced(const char* library, const char* function, FARPROC replacement)
      : slot_(FindSlot(library, function)) {
    if (slot_ != nullptr) original_ = Swap(replacement);
  }
  ~ImportReplaced() {
    if (slot_ != nullptr) Swap(original_);
  }
  ImportReplaced(const ImportReplaced&) = delete;
  ImportReplaced& operator=(const ImportReplaced&) = delete;

  bool active() const { return slot_ != nullptr; }

 private:
  static FARPROC* FindSlot(const char* library, const char* function) {
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt =
        reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return nullptr;
    for (auto* descriptor = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(
             base + imports.VirtualAddress);
         descriptor->Name != 0; ++descriptor) {
      if (lstrcmpiA(reinterpret_cast<const char*>(base + descriptor->Name),
                    library) != 0) {
        continue;
      }
      const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(
          base + descriptor->OriginalFirstThunk);
      auto* slots =
          reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->FirstThunk);
      for (; names->u1.AddressOfData != 0; ++names, ++slots) {
        if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
        const auto* by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(
            base + names->u1.AddressOfData);
        if (lstrcmpA(reinterpret_cast<const char*>(by_name->Name), function) ==
            0) {
          return reinterpret_cast<FARPROC*>(&slots->u1.Function);
        }
      }
    }
    return nullptr;
  }

  FARPROC Swap(FARPROC value) {
    DWORD protection = 0;
    VirtualProtect(slot_, sizeof(*slot_), PAGE_READWRITE, &protection);
    const FARPROC previous = *slot_;
    *slot_ = value;
    VirtualProtect(slot_, sizeof(*slot_), protection, &protection);
    return previous;
  }

  FARPROC* const slot_;
  FARPROC original_ = nullptr;
};

// The engine handles FlutterDesktopEngineReloadSystemFonts was called with
// while a test replaced it. Platform thread only.
std::vector<FlutterDesktopEngineRef> g_font_reload_engines;

void RecordFontReload(FlutterDesktopEngineRef engine) {
  g_font_reload_engines.push_back(engine);
}

// Takes a WM_QUIT already queued for this thread; its exit code, or -1.
int TakeQuitMessage() {
  MSG message;
  if (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    return static_cast<int>(message.wParam);
  }
  return -1;
}

class FlutterWindowTest : public ::testing::Test {
 protected:
  // Creates the window over the placeholder bundle beside the test.
  void Start(std::vector<std::string> arguments = {}) {
    flutter::EngineProject project(L"data");
    project.set_dart_entrypoint_arguments(std::move(arguments));
    window_ = std::make_unique<FlutterWindow>(project);
    ASSERT_TRUE(window_->Create(L"Velmo", {10, 10}, {640, 360}));
    engine_ = StandInGetLatestEngine();
    ASSERT_NE(engine_, nullptr);
  }

  bool HasEvent(const char* name) const { return lines_.Saw(name); }

  // Sends `message` to the top-level window as the Dart side's
  // "window_message", consumed by the engine with `result`; the engine's
  // answer.
  stand_in::EngineWindowMessage ConsumedMessage(UINT message, int64_t result) {
    stand_in::PeerWindowMessage command;
    command.msg = message;
    command.consume = true;
    command.result = result;
    const std::optional<stand_in::EngineWindowMessage> answer =
        lines_.WindowMessage(engine_, command);
    EXPECT_TRUE(answer.has_value()) << "no answer to window_message";
    return answer.value_or(stand_in::EngineWindowMessage{});
  }

  EngineLines lines_;
  std::unique_ptr<FlutterWindow> window_;
  FlutterDesktopEngineRef engine_ = nullptr;
};

TEST_F(FlutterWindowTest, RegistersEveryPluginInTableOrder) {
  Start();
  std::vector<std::string> registered;
  for (const auto& event : lines_.EventsNamed("registrar")) {
    registered.push_back(event.detail);
  }
  EXPECT_THAT(registered, ElementsAreArray(kRegistrarOrder));

  ASSERT_EQ(kPluginTableSize, std::size(kRegistrarOrder));
  for (size_t i = 0; i < kPluginTableSize; ++i) {
    EXPECT_STREQ(kPluginTable[i].registrar_name, kRegistrarOrder[i]);
  }

  // Each library plugin and the built-in one have set up their channels.
  const std::vector<std::string> channels = lines_.State(engine_).channels;
  for (const char* name : kRegistrarOrder) {
    if (std::string(name) == kBuiltInPlugin) continue;
    EXPECT_THAT(channels,
                ::testing::Contains(std::string("velmo.stand_in/") + name));
  }
  EXPECT_EQ(channels.size(),
            std::size(kRegistrarOrder) - 1 + kFirebaseCoreChannels);
}

TEST_F(FlutterWindowTest, ShowsOnlyAfterTheFirstFrame) {
  Start();
  HWND hwnd = window_->GetHandle();
  ASSERT_NE(hwnd, nullptr);
  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_FALSE(HasEvent("window_shown"));

  ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(hwnd) != FALSE; }));
  const std::vector<test::Event> events = lines_.Events();
  auto position = [&](const char* name) {
    for (size_t i = 0; i < events.size(); ++i) {
      if (events[i].name == name) return static_cast<int>(i);
    }
    return -1;
  };
  ASSERT_GE(position("first_frame"), 0);
  EXPECT_GT(position("first_frame"), position("view_created"));
  // Every plugin was registered before the first frame.
  int last_registrar = -1;
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i].name == "registrar") last_registrar = static_cast<int>(i);
  }
  EXPECT_LT(last_registrar, position("first_frame"));
  EXPECT_TRUE(PumpUntil([&] { return HasEvent("window_shown"); }));
  EXPECT_FALSE(IsIconic(hwnd));
  EXPECT_FALSE(IsZoomed(hwnd));
}

TEST_F(FlutterWindowTest, ViewFillsTheClientAreaAtPhysicalSize) {
  Start();
  HWND hwnd = window_->GetHandle();
  RECT client = window_->ClientArea();
  EXPECT_THAT(lines_.EventsNamed("view_created"),
              ElementsAreArray({test::Event{
                  "view_created", std::to_string(client.right) + "x" +
                                      std::to_string(client.bottom)}}));

  HWND view = GetWindow(hwnd, GW_CHILD);
  ASSERT_NE(view, nullptr);
  RECT view_rect = {};
  GetWindowRect(view, &view_rect);
  MapWindowPoints(HWND_DESKTOP, hwnd, reinterpret_cast<POINT*>(&view_rect), 2);
  EXPECT_EQ(view_rect.left, 0);
  EXPECT_EQ(view_rect.top, 0);
  EXPECT_EQ(view_rect.right, client.right);
  EXPECT_EQ(view_rect.bottom, client.bottom);

  // A resize of the top-level window resizes the view with it.
  SetWindowPos(hwnd, nullptr, 0, 0, 900, 700, SWP_NOMOVE | SWP_NOZORDER);
  client = window_->ClientArea();
  GetWindowRect(view, &view_rect);
  MapWindowPoints(HWND_DESKTOP, hwnd, reinterpret_cast<POINT*>(&view_rect), 2);
  EXPECT_EQ(view_rect.right, client.right);
  EXPECT_EQ(view_rect.bottom, client.bottom);
}

TEST_F(FlutterWindowTest, HandsTheProjectArgumentsToTheEngine) {
  const std::vector<std::string> arguments = {"--flag", "", "h\xc3\xa9"};
  Start(arguments);
  EXPECT_EQ(lines_.Arguments(), arguments);
  EXPECT_TRUE(StandInEngineArgumentArrayPresent(engine_));
}

TEST_F(FlutterWindowTest, LibraryPluginsAnswerThroughTheirRegistrars) {
  Start();
  int64_t id = 1;
  for (const char* name : kRegistrarOrder) {
    if (std::string(name) == kBuiltInPlugin) continue;
    SCOPED_TRACE(name);
    ASSERT_TRUE(test::Deliver(engine_, id,
                              std::string("velmo.stand_in/") + name, Bytes{0}));
    ASSERT_TRUE(PumpUntil([&] { return lines_.Answered(id); }));
    const test::Response response = lines_.ResponseTo(id);
    ASSERT_EQ(response.state, test::ResponseState::kAnswered);
    Bytes expected = {7, static_cast<uint8_t>(std::string(name).size())};
    expected.insert(expected.end(), name, name + std::string(name).size());
    EXPECT_EQ(response.bytes, expected);
    ++id;
  }
}

TEST_F(FlutterWindowTest, ConsumedMessagesSkipTheWindowsOwnHandling) {
  Start();
  HWND hwnd = window_->GetHandle();
  window_->SetQuitWhenClosed(true);

  // Consumed: the window's own handling (which would destroy it) never runs.
  const stand_in::EngineWindowMessage close = ConsumedMessage(WM_CLOSE, 7);
  EXPECT_EQ(close.result, 7);
  EXPECT_TRUE(close.consumed);
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_EQ(window_->GetHandle(), hwnd);
  EXPECT_FALSE(HasEvent("engine_destroyed"));

  // Not consumed: default processing destroys the window, which ends the
  // engine and posts the quit message.
  EXPECT_EQ(SendMessageW(hwnd, WM_CLOSE, 0, 0), 0);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(window_->GetHandle(), nullptr);
  EXPECT_TRUE(HasEvent("engine_destroyed"));
  EXPECT_EQ(StandInGetLatestEngine(), nullptr);
  EXPECT_EQ(TakeQuitMessage(), 0);
}

TEST_F(FlutterWindowTest, FontChangeReloadsFontsUnlessConsumed) {
  Start();
  HWND hwnd = window_->GetHandle();
  ASSERT_EQ(lines_.State(engine_).font_reloads, 0);

  EXPECT_EQ(SendMessageW(hwnd, WM_FONTCHANGE, 0, 0), 0);
  EXPECT_EQ(lines_.State(engine_).font_reloads, 1);

  const stand_in::EngineWindowMessage change =
      ConsumedMessage(WM_FONTCHANGE, 3);
  EXPECT_EQ(change.result, 3);
  EXPECT_TRUE(change.consumed);
  EXPECT_EQ(lines_.State(engine_).font_reloads, 1);
}

TEST_F(FlutterWindowTest, DestroyingTheObjectEndsEngineAndWindow) {
  Start();
  HWND hwnd = window_->GetHandle();
  window_.reset();
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_TRUE(HasEvent("engine_destroyed"));
  EXPECT_EQ(StandInGetLatestEngine(), nullptr);
  // Quit-when-closed was never set.
  EXPECT_EQ(TakeQuitMessage(), -1);
}

TEST(FlutterWindowStartTest, MissingBundleFailsCreateAfterTheLine) {
  test::StderrCapture capture;
  {
    FlutterWindow window(flutter::EngineProject(L"no_such_bundle"));
    EXPECT_FALSE(window.Create(L"Velmo", {10, 10}, {640, 360}));
    if (window.GetHandle() != nullptr) {
      EXPECT_FALSE(IsWindowVisible(window.GetHandle()));
    }
  }
  EXPECT_THAT(capture.Finish(),
              EndsWith("Failed to create view controller.\n"));
  EXPECT_EQ(StandInGetLatestEngine(), nullptr);
  EXPECT_EQ(TakeQuitMessage(), -1);
}

TEST(FlutterWindowStartTest, FailedStartLeavesNoEngineForLaterMessages) {
  test::StderrCapture capture;
  FlutterWindow window(flutter::EngineProject(L"data"));
  {
    // The engine starts; its view cannot be created, which ends it.
    ChildWindowsRefused refused;
    ASSERT_TRUE(refused.active());
    EXPECT_FALSE(window.Create(L"Velmo", {10, 10}, {640, 360}));
  }
  EXPECT_THAT(capture.Finish(),
              EndsWith("Failed to create view controller.\n"));
  EXPECT_EQ(StandInGetLatestEngine(), nullptr);
  HWND hwnd = window.GetHandle();
  ASSERT_NE(hwnd, nullptr);

  // A font change must not hand the ended engine's handle to the engine.
  g_font_reload_engines.clear();
  ImportReplaced reload("flutter_windows.dll",
                        "FlutterDesktopEngineReloadSystemFonts",
                        base::FunctionCast<FARPROC>(&RecordFontReload));
  ASSERT_TRUE(reload.active());
  EXPECT_EQ(SendMessageW(hwnd, WM_FONTCHANGE, 0, 0), 0);
  EXPECT_THAT(g_font_reload_engines, IsEmpty());
  EXPECT_FALSE(IsWindowVisible(hwnd));
}

}  // namespace
