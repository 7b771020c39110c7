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

#include "engine_client/engine_project.h"
#include "engine_client/testing/stderr_capture.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "host/plugin_table.h"
#include "host/testing/expected_registrars.h"
#include "stand_in/engine/stand_in_control.h"
#include "stand_in/engine/stand_in_testing.h"

namespace {

using stand_in::testing::Bytes;
using stand_in::testing::Counters;
using stand_in::testing::Journal;
using stand_in::testing::PumpUntil;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::IsEmpty;

using velmo_testing::kBuiltInPlugin;
using velmo_testing::kRegistrarOrder;
constexpr int kFirebaseCoreChannels = 6;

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
  // Creates the window over the placeholder bundle beside the test and holds
  // the new engine's journal.
  void Start(std::vector<std::string> arguments = {}) {
    flutter::EngineProject project(L"data");
    project.set_dart_entrypoint_arguments(std::move(arguments));
    window_ = std::make_unique<FlutterWindow>(project);
    ASSERT_TRUE(window_->Create(L"Velmo", {10, 10}, {640, 360}));
    engine_ = StandInGetLatestEngine();
    ASSERT_NE(engine_, nullptr);
    journal_ = std::make_unique<Journal>(engine_);
  }

  bool HasEvent(const char* name) const {
    return !journal_->EventsNamed(name).empty();
  }

  std::unique_ptr<FlutterWindow> window_;
  FlutterDesktopEngineRef engine_ = nullptr;
  std::unique_ptr<Journal> journal_;
};

TEST_F(FlutterWindowTest, RegistersEveryPluginInTableOrder) {
  Start();
  std::vector<std::string> registered;
  for (const auto& event : journal_->EventsNamed("registrar")) {
    registered.push_back(event.detail);
  }
  EXPECT_THAT(registered, ElementsAreArray(kRegistrarOrder));

  ASSERT_EQ(kPluginTableSize, std::size(kRegistrarOrder));
  for (size_t i = 0; i < kPluginTableSize; ++i) {
    EXPECT_STREQ(kPluginTable[i].registrar_name, kRegistrarOrder[i]);
  }

  // Each library plugin and the built-in one have set up their channels.
  const std::vector<std::string> channels = journal_->Channels();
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
  const std::vector<stand_in::testing::Event> events = journal_->Events();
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
  EXPECT_THAT(journal_->EventsNamed("view_created"),
              ElementsAreArray({stand_in::testing::Event{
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
  bool present = false;
  EXPECT_EQ(journal_->Arguments(&present), arguments);
  EXPECT_TRUE(present);
}

TEST_F(FlutterWindowTest, LibraryPluginsAnswerThroughTheirRegistrars) {
  Start();
  int64_t id = 1;
  for (const char* name : kRegistrarOrder) {
    if (std::string(name) == kBuiltInPlugin) continue;
    SCOPED_TRACE(name);
    ASSERT_TRUE(stand_in::testing::Deliver(
        engine_, id, std::string("velmo.stand_in/") + name, Bytes{0}));
    ASSERT_TRUE(PumpUntil([&] {
      const StandInResponseState state = journal_->GetResponse(id).state;
      return state == kStandInResponseAnswered ||
             state == kStandInResponseUnhandled;
    }));
    const stand_in::testing::Response response = journal_->GetResponse(id);
    ASSERT_EQ(response.state, kStandInResponseAnswered);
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
  ASSERT_TRUE(StandInEngineConsumeNextMessage(engine_, WM_CLOSE, 7));
  EXPECT_EQ(SendMessageW(hwnd, WM_CLOSE, 0, 0), 7);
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
  ASSERT_EQ(Counters(engine_).font_reloads, 0);

  EXPECT_EQ(SendMessageW(hwnd, WM_FONTCHANGE, 0, 0), 0);
  EXPECT_EQ(Counters(engine_).font_reloads, 1);

  ASSERT_TRUE(StandInEngineConsumeNextMessage(engine_, WM_FONTCHANGE, 3));
  EXPECT_EQ(SendMessageW(hwnd, WM_FONTCHANGE, 0, 0), 3);
  EXPECT_EQ(Counters(engine_).font_reloads, 1);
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
  flutter::testing::StderrCapture capture;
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

}  // namespace
