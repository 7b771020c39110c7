// The engine and view controller objects over the real engine interface, with
// the stand-in engine beside the test.

#include "engine_client/flutter_view_controller.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine_client/engine_project.h"
#include "engine_client/flutter_engine.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "stand_in/engine/stand_in_control.h"
#include "stand_in/engine/testing/stand_in_testing.h"
#include "stand_in/engine/testing/test_top_level_window.h"
#include "testing/stderr_capture.h"

namespace flutter {
namespace {

using ::test::EngineLines;
using ::test::PumpUntil;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Must equal the text in GetRegistrarForPlugin to the last character, since one test below
// compares the whole captured output with it.
constexpr char kNotRunningLine[] =
    "Cannot get plugin registrar on an engine that isn't running; call Run "
    "first.\n";
constexpr char kNoControllerLine[] = "Failed to create view controller.\n";

// The project of the placeholder bundle beside the test executable.
EngineProject BundleProject() { return EngineProject(L"data"); }

// A project whose bundle does not exist.
EngineProject MissingProject() { return EngineProject(L"no_such_bundle"); }

// The second case holds an empty string and a two-byte UTF-8 character, so skipping blanks or
// re-encoding the text would show up as a difference. The first expects no array at all, which is
// the null that the constructor passes for zero arguments.
TEST(FlutterEngineTest, HandsTheArgumentsToTheEngineAsTheyAre) {
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    bool array_present;
  } kCases[] = {
      {"no arguments", {}, false},
      {"some arguments", {"--flag", "", "\xC3\xBC"}, true},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    EngineLines lines;
    EngineProject project = BundleProject();
    project.set_dart_entrypoint_arguments(test.arguments);
    FlutterEngine engine(project);
    EXPECT_EQ(lines.Arguments(), test.arguments);
    EXPECT_EQ(StandInEngineArgumentArrayPresent(StandInGetLatestEngine()),
              test.array_present);
  }
}

TEST(FlutterEngineTest, DestroysTheEngineItStillOwns) {
  const uint64_t destroy_calls = StandInEngineDestroyCallCount();
  EngineLines lines;
  { FlutterEngine engine(BundleProject()); }
  // The inner scope has already run the destructor, so exactly one more destroy call is due:
  // nobody called HandOverEngine, and the object still owned its instance.
  EXPECT_EQ(StandInEngineDestroyCallCount(), destroy_calls + 1);
  EXPECT_EQ(lines.Events().back().name, "engine_destroyed");
}

TEST(FlutterEngineTest, RefusesRegistrarsWithoutARunningEngine) {
  // Capturing starts before construction because two messages are expected: the engine's complaint
  // about the bundle, then the refusal from GetRegistrarForPlugin. That is why the checks look for
  // substrings.
  test::StderrCapture capture;
  FlutterEngine engine(MissingProject());
  EXPECT_EQ(engine.GetRegistrarForPlugin("plugin"), nullptr);
  const std::string printed = capture.Finish();
  EXPECT_THAT(printed, HasSubstr("stand-in engine: missing assets folder"));
  EXPECT_THAT(printed, HasSubstr(kNotRunningLine));
}

// Each call reaches the engine functions only with an engine: without one it
// prints its line instead and hands the engine nothing (the stand-in engine
// counts the calls that reach it with an absent handle).
TEST(FlutterEngineTest, CallsWithoutARunningEngineStopBeforeTheEngine) {
  // Built before any capture starts, so that the complaint about the missing bundle stays out of
  // the output, which is compared as a whole below.
  FlutterEngine engine(MissingProject());
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* line;
  };
  const Case kCases[] = {
      {"registrar", [&] { engine.GetRegistrarForPlugin("plugin"); },
       kNotRunningLine},
      {"fonts", [&] { engine.ReloadSystemFonts(); },
       "Cannot reload system fonts on an engine that isn't running.\n"},
      {"next frame", [&] { engine.SetNextFrameCallback([] {}); },
       "Cannot set a next-frame callback on an engine that isn't "
       "running.\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Read afresh for each case, after the engine object was built, so that only the call under
    // test could move the count.
    const uint64_t absent_engine_calls = StandInAbsentEngineCallCount();
    test::StderrCapture capture;
    c.call();
    EXPECT_EQ(capture.Finish(), c.line);
    EXPECT_EQ(StandInAbsentEngineCallCount(), absent_engine_calls);
  }
}

TEST(FlutterViewControllerTest, TakesTheEngineOverAndEndsItOnce) {
  const uint64_t destroy_calls = StandInEngineDestroyCallCount();
  EngineLines lines;
  test::StderrCapture capture;
  {
    // The constructor calls HandOverEngine, so at the end of this scope the native controller ends
    // the instance and the FlutterEngine destructor skips its own destroy call. The checks
    // therefore want an unchanged call count together with an "engine_destroyed" event.
    FlutterViewController controller(400, 300, BundleProject());
    ASSERT_NE(controller.GetView(), nullptr);
  }
  // The controller ended the engine; the engine object did not try again.
  EXPECT_EQ(StandInEngineDestroyCallCount(), destroy_calls);
  EXPECT_EQ(lines.Events().back().name, "engine_destroyed");
  EXPECT_THAT(capture.Finish(), IsEmpty());
}

TEST(FlutterViewControllerTest, FailsWithoutACompleteBundle) {
  test::StderrCapture capture;
  FlutterViewController controller(400, 300, MissingProject());
  const std::string printed = capture.Finish();
  EXPECT_THAT(printed, HasSubstr(kNoControllerLine));
  EXPECT_EQ(controller.GetView(), nullptr);
  // The engine object exists even when its instance was refused, so GetEngine gives a pointer here
  // while GetView gives null.
  ASSERT_NE(controller.GetEngine(), nullptr);
  // Both calls take the branch for a null controller: the redraw does nothing and the message
  // comes back as not consumed.
  controller.ForceRedraw();
  EXPECT_EQ(controller.HandleTopLevelWindowProc(nullptr, WM_CLOSE, 0, 0),
            std::nullopt);
}

TEST(FlutterViewControllerTest, ShowsTheEngineInAChildWindow) {
  FlutterViewController controller(400, 300, BundleProject());
  ASSERT_NE(controller.GetView(), nullptr);
  const HWND view = controller.GetView()->GetWindowHandle();
  ASSERT_TRUE(IsWindow(view));
  EXPECT_NE(GetWindowLongPtrW(view, GWL_STYLE) & WS_CHILD, 0);
  RECT client = {};
  GetClientRect(view, &client);
  // A client rectangle starts at 0, 0, so its right and bottom edges are the width and height
  // given to the constructor.
  EXPECT_EQ(client.right, 400);
  EXPECT_EQ(client.bottom, 300);
}

TEST(FlutterViewControllerTest, ReturnsTheResultOfAConsumedMessageOnly) {
  // Numbers from WM_APP upwards are left to applications, so system messages passing through the
  // hook do not end up in the recorded results.
  constexpr UINT kProbe = WM_APP + 3;
  EngineLines lines;
  test::TestTopLevelWindow window(L"Host window", 0, 0, 500, 400);
  FlutterViewController controller(400, 300, BundleProject());
  ASSERT_NE(controller.GetView(), nullptr);
  EXPECT_EQ(controller.HandleTopLevelWindowProc(nullptr, kProbe, 0, 0),
            std::nullopt);
  // The window offers its messages to the controller first, as the host's.
  std::vector<std::optional<LRESULT>> handled;
  window.set_hook([&](HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    const std::optional<LRESULT> result =
        controller.HandleTopLevelWindowProc(hwnd, message, wparam, lparam);
    if (message == kProbe) handled.push_back(result);
    return result;
  });
  // Declared last and so destroyed first, also when an ASSERT returns early. The hook refers to
  // the controller and the vector by reference and must be gone before either of them is.
  struct Unhook {
    test::TestTopLevelWindow& window;
    ~Unhook() { window.set_hook(nullptr); }
  } unhook{window};
  // The window's own answer is 5 and the engine's is -9, so the value returned shows which of the
  // two answered.
  window.Answer(kProbe, 5);
  window.AttachContent(controller.GetView()->GetWindowHandle());

  stand_in::PeerWindowMessage message;
  message.msg = kProbe;
  message.consume = true;
  message.result = -9;
  const std::optional<stand_in::EngineWindowMessage> answer =
      lines.WindowMessage(StandInGetLatestEngine(), message);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->result, -9);
  EXPECT_TRUE(answer->consumed);
  // This time the engine was not told to consume the probe: the controller returns nullopt, and
  // the window falls back to its 5.
  EXPECT_EQ(SendMessageW(window.hwnd(), kProbe, 0, 0), 5);
  // One entry per probe that went through the hook, in order. The direct call near the top came
  // before the hook was set and is not among them.
  EXPECT_THAT(handled, ElementsAre(std::optional<LRESULT>(-9), std::nullopt));
}

TEST(FlutterViewControllerTest, ReloadsFontsAndRedrawsThroughTheEngine) {
  EngineLines lines;
  FlutterViewController controller(400, 300, BundleProject());
  FlutterDesktopEngineRef engine = StandInGetLatestEngine();
  controller.GetEngine()->ReloadSystemFonts();
  EXPECT_EQ(lines.State(engine).font_reloads, 1);
  // The first frame must have arrived before the count is taken; otherwise the start-up frame
  // could pass for the one that ForceRedraw asks for.
  ASSERT_TRUE(PumpUntil([&] { return lines.State(engine).frames >= 1; }));
  const int64_t frames = lines.State(engine).frames;
  controller.ForceRedraw();
  ASSERT_TRUE(PumpUntil([&] { return lines.State(engine).frames > frames; }));
}

TEST(FlutterViewControllerTest,
     RunsOnlyTheLastNextFrameCallbackOnceAfterAFrame) {
  EngineLines lines;
  FlutterViewController controller(400, 300, BundleProject());
  FlutterDesktopEngineRef engine = StandInGetLatestEngine();
  int first_runs = 0;
  int second_runs = 0;
  std::vector<bool> frame_before_callback;
  // The first callback captures a copy of this pointer. Once the local one is reset, that copy is
  // the sole owner, so the weak pointer expires exactly when the callback is destroyed.
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> first_capture = token;
  controller.GetEngine()->SetNextFrameCallback(
      [token, &first_runs] { ++first_runs; });
  token.reset();
  EXPECT_FALSE(first_capture.expired());

  controller.GetEngine()->SetNextFrameCallback([&] {
    ++second_runs;
    // Recorded inside the callback because the order matters: checked after the wait, the frame
    // could have been seen before or after the callback ran.
    frame_before_callback.push_back(lines.Saw("first_frame"));
  });
  // Replaced: destroyed at once, without running.
  EXPECT_TRUE(first_capture.expired());
  EXPECT_EQ(second_runs, 0);

  ASSERT_TRUE(PumpUntil([&] { return second_runs == 1; }));
  EXPECT_THAT(frame_before_callback, ElementsAre(true));
  const int64_t frames = lines.State(engine).frames;
  // Produces another frame, so that a callback wrongly kept after its first run would have a
  // chance to run again; second_runs must stay at 1.
  controller.ForceRedraw();
  ASSERT_TRUE(PumpUntil([&] { return lines.State(engine).frames > frames; }));
  EXPECT_EQ(first_runs, 0);
  EXPECT_EQ(second_runs, 1);
}

}  // namespace
}  // namespace flutter
