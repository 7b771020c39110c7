// The stand-in engine's view controller, view, registrars, textures and the
// display and process functions, through the raw C interface, with a test
// window playing the host's top-level window.

#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/win32_handles.h"
#include "engine_client/flutter_windows.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "stand_in/engine/stand_in_control.h"
#include "stand_in/engine/testing/stand_in_testing.h"
#include "stand_in/engine/testing/test_top_level_window.h"
#include "testing/file_contents.h"
#include "testing/stderr_capture.h"
#include "testing/temp_folder.h"

namespace stand_in {
namespace {

using ::test::EngineLines;
using ::test::Event;
using ::test::PumpUntil;
using ::test::TestTopLevelWindow;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The size given to the controller. It differs from the host window's, so a test can tell the
// view's own size from the one it gets when attached.
constexpr int kViewWidth = 640;
constexpr int kViewHeight = 480;
// Lies in the range Windows leaves to applications, so the system does not send it by itself and
// default processing gives it no meaning.
constexpr UINT kProbe = WM_APP + 7;

// Counts the calls of a next-frame callback and where they came from.
struct FrameCalls {
  int count = 0;
  DWORD thread = 0;
  bool after_first_frame = false;  // "first_frame" was said before the call
  // Must be set before the callback can run, since OnNextFrame follows it without a check.
  const EngineLines* lines = nullptr;
};

// Records the state at the moment of the call, so a test can check afterwards that the first frame
// had already been reported.
void OnNextFrame(void* user_data) {
  auto* calls = static_cast<FrameCalls*>(user_data);
  ++calls->count;
  calls->thread = GetCurrentThreadId();
  calls->after_first_frame = calls->lines->Saw("first_frame");
}

// Drops the events' details, for tests that compare only which events came and in what order.
std::vector<std::string> Names(const std::vector<Event>& events) {
  std::vector<std::string> names;
  for (const Event& event : events) names.push_back(event.name);
  return names;
}

// An engine taken over by a view controller, and a hidden top-level window
// that offers every message to the controller's hook and destroys the
// controller when it is destroyed, as the host's window does.
class ViewControllerTest : public ::testing::Test {
 protected:
  // After the controller is created it owns the engine, so engine_ and view_ are borrowed handles
  // from then on. The hook gets the address of controller_, not its value: once DestroyController
  // clears the member, the window stops offering messages.
  void SetUp() override {
    FlutterDesktopEngineProperties properties = test::BundleProperties();
    engine_ = FlutterDesktopEngineCreate(&properties);
    ASSERT_NE(engine_, nullptr);
    controller_ =
        FlutterDesktopViewControllerCreate(kViewWidth, kViewHeight, engine_);
    ASSERT_NE(controller_, nullptr);
    view_ = FlutterDesktopViewControllerGetView(controller_);
    ASSERT_NE(view_, nullptr);

    window_ =
        std::make_unique<TestTopLevelWindow>(L"Host window", 20, 30, 800, 600);
    ASSERT_NE(window_->hwnd(), nullptr);
    window_->OfferMessagesTo(&controller_);
    window_->set_on_destroy([this] { DestroyController(); });
  }

  // The controller goes first. The window's destroy action then finds controller_ null and does
  // nothing.
  void TearDown() override {
    DestroyController();
    window_.reset();
  }

  // Clears the member before the destroy call, because destroying the view may send messages to
  // the host window, whose hook reads controller_. It also makes a second call do nothing, which
  // the tests that end the controller themselves rely on when TearDown runs.
  void DestroyController() {
    FlutterDesktopViewControllerRef controller = controller_;
    controller_ = nullptr;
    if (controller != nullptr) FlutterDesktopViewControllerDestroy(controller);
  }

  // Until this is called the view has its creation size and is not a child of the test window.
  void Attach() { window_->AttachContent(FlutterDesktopViewGetHWND(view_)); }

  bool HasEvent(const std::string& name) const { return lines_.Saw(name); }

  // Asks the engine by its handle, so it is only for use while the controller still lives.
  stand_in::PeerState State() { return lines_.State(engine_); }
  int64_t Frames() { return State().frames; }

  EngineLines lines_;
  FlutterDesktopEngineRef engine_ = nullptr;
  FlutterDesktopViewControllerRef controller_ = nullptr;
  // Belongs to the controller and is not cleared with it; do not use it after DestroyController.
  FlutterDesktopViewRef view_ = nullptr;
  std::unique_ptr<TestTopLevelWindow> window_;
};

// Checks the view before and after adoption: first at its own size under some other parent, then
// filling the test window.
TEST_F(ViewControllerTest, CreatesAChildWindowThatTheHostAdopts) {
  const HWND view = FlutterDesktopViewGetHWND(view_);
  ASSERT_TRUE(IsWindow(view));
  EXPECT_NE(GetWindowLongPtrW(view, GWL_STYLE) & WS_CHILD, 0);
  RECT client = {};
  GetClientRect(view, &client);
  // A client rectangle starts at 0, 0, so right and bottom are the width and height.
  EXPECT_EQ(client.right, kViewWidth);
  EXPECT_EQ(client.bottom, kViewHeight);
  // A child window cannot exist without a parent, so the view has one even before the host adopts
  // it.
  EXPECT_NE(GetParent(view), nullptr);
  EXPECT_FALSE(IsWindowVisible(view));
  EXPECT_THAT(lines_.EventsNamed("view_created"),
              ElementsAre(Event{"view_created", "640x480"}));

  Attach();
  EXPECT_EQ(GetParent(view), window_->hwnd());
  EXPECT_EQ(GetAncestor(view, GA_ROOT), window_->hwnd());
  RECT host_client = {};
  GetClientRect(window_->hwnd(), &host_client);
  GetClientRect(view, &client);
  // The view now has the size of the host's client area, which is what the frame and caption leave
  // of the 800 x 600 window, and no longer 640 x 480.
  EXPECT_EQ(client.right, host_client.right);
  EXPECT_EQ(client.bottom, host_client.bottom);
}

// The first wait proves that a frame comes without a visible window; the second part proves that
// the callback is used up by one frame.
TEST_F(ViewControllerTest, RendersTheFirstFrameWhileHiddenAndCallsBackOnce) {
  Attach();
  FrameCalls calls;
  calls.lines = &lines_;
  FlutterDesktopEngineSetNextFrameCallback(engine_, &OnNextFrame, &calls);
  EXPECT_EQ(calls.count, 0);  // never from inside the call

  ASSERT_TRUE(PumpUntil([&calls] { return calls.count == 1; }));
  EXPECT_EQ(calls.thread, GetCurrentThreadId());
  EXPECT_TRUE(calls.after_first_frame);
  EXPECT_TRUE(HasEvent("first_frame"));
  // The host shows its window only now; the frame did not wait for that.
  EXPECT_FALSE(IsWindowVisible(window_->hwnd()));

  // The count is taken before the redraw, so the wait below ends only after a further frame. A
  // callback that was still set would have run by then and made the count 2.
  const int64_t frames = Frames();
  FlutterDesktopViewControllerForceRedraw(controller_);
  ASSERT_TRUE(PumpUntil([&] { return Frames() > frames; }));
  EXPECT_EQ(calls.count, 1);
  EXPECT_EQ(lines_.EventsNamed("first_frame").size(), 1u);
}

// No messages are pumped between setting a callback and replacing or clearing it, so no frame can
// slip in between and use it up.
TEST_F(ViewControllerTest, AReplacedOrClearedNextFrameCallbackNeverRuns) {
  FrameCalls replaced;
  FrameCalls cleared;
  FrameCalls kept;
  replaced.lines = cleared.lines = kept.lines = &lines_;
  FlutterDesktopEngineSetNextFrameCallback(engine_, &OnNextFrame, &replaced);
  FlutterDesktopEngineSetNextFrameCallback(engine_, &OnNextFrame, &kept);
  ASSERT_TRUE(PumpUntil([&kept] { return kept.count == 1; }));

  FlutterDesktopEngineSetNextFrameCallback(engine_, &OnNextFrame, &cleared);
  // A null callback clears the one set just before.
  FlutterDesktopEngineSetNextFrameCallback(engine_, nullptr, nullptr);
  // Waiting for one more frame gives the cleared callback its chance to run; without it the zero
  // below would prove nothing.
  const int64_t frames = Frames();
  FlutterDesktopViewControllerForceRedraw(controller_);
  ASSERT_TRUE(PumpUntil([&] { return Frames() > frames; }));

  EXPECT_EQ(replaced.count, 0);
  EXPECT_EQ(cleared.count, 0);
  EXPECT_EQ(kept.count, 1);
}

// The event must follow the showing of the host's top-level window, not the attaching of the view
// or the first frame.
TEST_F(ViewControllerTest, ReportsWhenTheHostShowsItsWindow) {
  Attach();
  ASSERT_TRUE(PumpUntil([this] { return HasEvent("first_frame"); }));
  // Handles what is still queued, so that an event reported too early would be seen by the check
  // below.
  test::PumpQueued();
  EXPECT_FALSE(HasEvent("window_shown"));

  ShowWindow(window_->hwnd(), SW_SHOWNORMAL);
  ASSERT_TRUE(PumpUntil([this] { return HasEvent("window_shown"); }));
  // Compares the whole list, so an extra or repeated event fails the test as well as a wrong
  // order.
  EXPECT_THAT(Names(lines_.Events()),
              ElementsAre("view_created", "first_frame", "window_shown"));
}

// The window answers 77 and the hook 42, so each result shows who handled the message. A message
// the hook consumes is also absent from the window's record.
TEST_F(ViewControllerTest, HookConsumesOnlyTheMessageItWasAskedFor) {
  Attach();
  window_->Answer(kProbe, 77);
  EXPECT_EQ(SendMessageW(window_->hwnd(), kProbe, 0, 0), 77);
  EXPECT_TRUE(window_->Saw(kProbe));

  // Marks the end of the record so far; only messages after this point are compared at the end.
  const size_t seen = window_->seen().size();
  stand_in::PeerWindowMessage message;
  message.msg = kProbe;
  message.consume = true;
  message.result = 42;
  std::optional<stand_in::EngineWindowMessage> answer =
      lines_.WindowMessage(engine_, message);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->result, 42);
  EXPECT_TRUE(answer->consumed);
  // Consumed once: the next one reaches the window.
  EXPECT_EQ(SendMessageW(window_->hwnd(), kProbe, 0, 0), 77);
  // The window has no answer set for this message, so when it is not consumed it gets the 0 of
  // default processing.
  message.msg = kProbe + 1;
  answer = lines_.WindowMessage(engine_, message);
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(answer->consumed);
  message.consume = false;
  answer = lines_.WindowMessage(engine_, message);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->result, 0);
  EXPECT_FALSE(answer->consumed);
  // Frames rendered meanwhile read the window's title; only the probes count.
  std::vector<UINT> probes;
  for (auto it = window_->seen().begin() + seen; it != window_->seen().end();
       ++it) {
    if (*it == kProbe || *it == kProbe + 1) probes.push_back(*it);
  }
  // Of the four probes sent since the mark, the first kProbe and the first kProbe + 1 were
  // consumed. The second of each reached the window, which leaves one of each in this order.
  EXPECT_THAT(probes, ElementsAre(kProbe, kProbe + 1));

  // Calls the hook directly with nothing left to consume: it must return false and leave the
  // caller's result at 5.
  LRESULT result = 5;
  EXPECT_FALSE(FlutterDesktopViewControllerHandleTopLevelWindowProc(
      controller_, window_->hwnd(), kProbe, 0, 0, &result));
  EXPECT_EQ(result, 5);
}

// What a registrar's destruction handler saw.
struct DestroyedRegistrars {
  std::vector<FlutterDesktopPluginRegistrarRef> handles;
  std::vector<bool> messenger_available;
};
// The destruction handler receives only the registrar, with no user data, so it finds its record
// through this pointer. It refers to a local of the test and has to be set before the controller
// is destroyed and cleared before that local goes.
DestroyedRegistrars* destroyed_registrars = nullptr;

// Asks for the messenger from inside the handler, which shows whether it still works while
// registrars are being destroyed.
void OnRegistrarDestroyed(FlutterDesktopPluginRegistrarRef registrar) {
  destroyed_registrars->handles.push_back(registrar);
  destroyed_registrars->messenger_available.push_back(
      FlutterDesktopMessengerIsAvailable(
          FlutterDesktopPluginRegistrarGetMessenger(registrar)));
}

// Follows the end of the engine from the outside: handlers, messenger, view window, last event,
// and the host window that must remain.
TEST_F(ViewControllerTest, DestroyingTheControllerEndsTheEngine) {
  DestroyedRegistrars destroyed;
  destroyed_registrars = &destroyed;
  FlutterDesktopPluginRegistrarRef first =
      FlutterDesktopEngineGetPluginRegistrar(engine_, "first");
  FlutterDesktopPluginRegistrarRef second =
      FlutterDesktopEngineGetPluginRegistrar(engine_, "second");
  // Has no destruction handler, so it must go without a call and not appear among the handles.
  FlutterDesktopPluginRegistrarRef silent =
      FlutterDesktopEngineGetPluginRegistrar(engine_, "silent");
  ASSERT_NE(silent, nullptr);
  FlutterDesktopPluginRegistrarSetDestructionHandler(first,
                                                     &OnRegistrarDestroyed);
  FlutterDesktopPluginRegistrarSetDestructionHandler(second,
                                                     &OnRegistrarDestroyed);
  // Takes a reference of its own, so that the handle can still be asked after the engine is gone.
  // The release further down balances it.
  FlutterDesktopMessengerRef messenger =
      FlutterDesktopMessengerAddRef(FlutterDesktopEngineGetMessenger(engine_));
  const HWND view = FlutterDesktopViewGetHWND(view_);
  Attach();
  const uint64_t destroy_calls = StandInEngineDestroyCallCount();

  DestroyController();

  // The handlers ran once each, in the order in which the registrars were made.
  EXPECT_THAT(destroyed.handles, ElementsAre(first, second));
  EXPECT_THAT(destroyed.messenger_available, ElementsAre(true, true));
  EXPECT_FALSE(FlutterDesktopMessengerIsAvailable(messenger));
  FlutterDesktopMessengerRelease(messenger);
  EXPECT_FALSE(IsWindow(view));
  EXPECT_TRUE(IsWindow(window_->hwnd()));
  EXPECT_EQ(lines_.Events().back().name, "engine_destroyed");
  // The counter follows calls of FlutterDesktopEngineDestroy. Ending the engine through its
  // controller is not such a call, so the count stays the same.
  EXPECT_EQ(StandInEngineDestroyCallCount(), destroy_calls);
  destroyed_registrars = nullptr;
}

// DestroyWindow sends WM_DESTROY before it returns, and the window's destroy action destroys the
// controller there. The results can therefore be checked at once, without pumping messages.
TEST_F(ViewControllerTest, ClosingTheHostWindowEndsTheEngine) {
  Attach();
  const HWND view = FlutterDesktopViewGetHWND(view_);
  DestroyWindow(window_->hwnd());
  EXPECT_EQ(controller_, nullptr);
  EXPECT_FALSE(IsWindow(view));
  EXPECT_TRUE(HasEvent("engine_destroyed"));
}

// The controller outlives its view's window here, so the calls that follow must cope with a view
// that has no window.
TEST_F(ViewControllerTest, SurvivesTheSystemDestroyingTheViewFirst) {
  Attach();
  // The window goes without the host destroying the controller first: the
  // system destroys the view with it.
  window_->set_on_destroy(nullptr);
  DestroyWindow(window_->hwnd());
  // The view notices the loss and gives null, not the handle of a window that no longer exists.
  EXPECT_EQ(FlutterDesktopViewGetHWND(view_), nullptr);
  // Asks for a frame that has no window to go to, then runs the queue so that any work it caused
  // happens before the controller is destroyed.
  FlutterDesktopViewControllerForceRedraw(controller_);
  test::PumpQueued();
  DestroyController();
  EXPECT_TRUE(HasEvent("engine_destroyed"));
}

// A name picks the registrar, while the messenger, the texture registrar and the view behind it
// are shared by all registrars of the engine.
TEST_F(ViewControllerTest, RegistrarsArePerPluginNameAndShareTheEngine) {
  FlutterDesktopPluginRegistrarRef a =
      FlutterDesktopEngineGetPluginRegistrar(engine_, "a");
  FlutterDesktopPluginRegistrarRef b =
      FlutterDesktopEngineGetPluginRegistrar(engine_, "b");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  // Asking again for a known name gives the same handle and reports no second event, as the list
  // of events below shows.
  EXPECT_EQ(FlutterDesktopEngineGetPluginRegistrar(engine_, "a"), a);
  EXPECT_EQ(FlutterDesktopEngineGetPluginRegistrar(engine_, nullptr), nullptr);

  EXPECT_EQ(FlutterDesktopPluginRegistrarGetMessenger(a),
            FlutterDesktopEngineGetMessenger(engine_));
  EXPECT_EQ(FlutterDesktopRegistrarGetTextureRegistrar(a),
            FlutterDesktopRegistrarGetTextureRegistrar(b));
  EXPECT_NE(FlutterDesktopRegistrarGetTextureRegistrar(a), nullptr);
  EXPECT_EQ(FlutterDesktopPluginRegistrarGetView(a), view_);
  EXPECT_THAT(lines_.EventsNamed("registrar"),
              ElementsAre(Event{"registrar", "a"}, Event{"registrar", "b"}));
  EXPECT_THAT(State().registrars, ElementsAre("a", "b"));
}

// Both calls are refused with a line on the standard error stream, and the engine and its view
// must go on working.
TEST_F(ViewControllerTest, RefusesASecondControllerAndDirectDestruction) {
  const uint64_t destroy_calls = StandInEngineDestroyCallCount();
  test::StderrCapture captured_stderr;
  EXPECT_EQ(FlutterDesktopViewControllerCreate(10, 10, engine_), nullptr);
  EXPECT_FALSE(FlutterDesktopEngineDestroy(engine_));
  const std::string errors = captured_stderr.Finish();
  EXPECT_THAT(errors, HasSubstr("FlutterDesktopViewControllerCreate: the "
                                "engine belongs to a view controller\n"));
  EXPECT_THAT(errors, HasSubstr("FlutterDesktopEngineDestroy: the engine "
                                "belongs to a view controller\n"));
  // The refused FlutterDesktopEngineDestroy still counts as a call, hence one more than before;
  // the refused controller does not add to it.
  EXPECT_EQ(StandInEngineDestroyCallCount(), destroy_calls + 1);
  EXPECT_TRUE(FlutterDesktopMessengerIsAvailable(
      FlutterDesktopEngineGetMessenger(engine_)));
  EXPECT_EQ(FlutterDesktopViewGetHWND(view_) != nullptr, true);
}

TEST_F(ViewControllerTest, CountsFontReloads) {
  FlutterDesktopEngineReloadSystemFonts(engine_);
  FlutterDesktopEngineReloadSystemFonts(engine_);
  EXPECT_EQ(State().font_reloads, 2);
}

// A pixel buffer source and what the engine did with it.
struct PixelSource {
  // Part of the source itself, so the pointer that CopyPixels returns stays valid until the engine
  // releases the buffer.
  FlutterDesktopPixelBuffer buffer = {};
  int calls = 0;
  size_t width = 0;
  size_t height = 0;
  DWORD thread = 0;
  int releases = 0;
};

const FlutterDesktopPixelBuffer* CopyPixels(size_t width, size_t height,
                                            void* user_data) {
  auto* source = static_cast<PixelSource*>(user_data);
  ++source->calls;
  source->width = width;
  source->height = height;
  source->thread = GetCurrentThreadId();
  // A lambda without captures converts to the plain function pointer the C interface takes; the
  // source reaches it through release_context.
  source->buffer.release_callback = [](void* context) {
    ++static_cast<PixelSource*>(context)->releases;
  };
  source->buffer.release_context = source;
  return &source->buffer;
}

// Counts the runs of an unregistration callback and keeps the thread of the last one.
struct Unregistered {
  int calls = 0;
  DWORD thread = 0;
};

void OnUnregistered(void* user_data) {
  auto* unregistered = static_cast<Unregistered*>(user_data);
  ++unregistered->calls;
  unregistered->thread = GetCurrentThreadId();
}

// Takes one texture through its whole life: registered, marked, fetched, released and
// unregistered, with one further frame to show that nothing happens twice.
TEST_F(ViewControllerTest, FetchesTextureFramesWhenItRenders) {
  FlutterDesktopTextureRegistrarRef textures =
      FlutterDesktopRegistrarGetTextureRegistrar(
          FlutterDesktopEngineGetPluginRegistrar(engine_, "camera"));
  PixelSource source;
  FlutterDesktopTextureInfo info = {};
  info.type = kFlutterDesktopPixelBufferTexture;
  info.pixel_buffer_config.callback = &CopyPixels;
  info.pixel_buffer_config.user_data = &source;
  const int64_t id =
      FlutterDesktopTextureRegistrarRegisterExternalTexture(textures, &info);
  // Above 32 bits, so that a caller that cuts ids loses them.
  EXPECT_GT(id, int64_t{1} << 32);
  EXPECT_EQ(State().textures, 1);

  EXPECT_TRUE(FlutterDesktopTextureRegistrarMarkExternalTextureFrameAvailable(
      textures, id));
  // No texture has the next id yet, so marking it must fail.
  EXPECT_FALSE(FlutterDesktopTextureRegistrarMarkExternalTextureFrameAvailable(
      textures, id + 1));
  // Marking only sets a flag and asks for a frame; the source is called later, while messages are
  // pumped.
  EXPECT_EQ(source.calls, 0);
  ASSERT_TRUE(PumpUntil([&source] { return source.calls == 1; }));
  // The engine asks for the view's size, 640 x 480 here because the view was not attached to the
  // host window.
  EXPECT_EQ(source.width, static_cast<size_t>(kViewWidth));
  EXPECT_EQ(source.height, static_cast<size_t>(kViewHeight));
  EXPECT_EQ(source.thread, GetCurrentThreadId());
  EXPECT_EQ(source.releases, 1);

  Unregistered unregistered;
  FlutterDesktopTextureRegistrarUnregisterExternalTexture(
      textures, id, &OnUnregistered, &unregistered);
  // The callback is posted as a task, so it has not run when the call returns.
  EXPECT_EQ(unregistered.calls, 0);
  // The id is already unknown at this point, before the callback has run.
  EXPECT_FALSE(FlutterDesktopTextureRegistrarMarkExternalTextureFrameAvailable(
      textures, id));
  ASSERT_TRUE(PumpUntil([&] { return unregistered.calls > 0; }));
  // One more frame gives a second callback or a late fetch the time to happen; the counts of 1
  // below then show that neither did.
  const int64_t frames = Frames();
  FlutterDesktopViewControllerForceRedraw(controller_);
  ASSERT_TRUE(PumpUntil([&] { return Frames() > frames; }));
  EXPECT_EQ(unregistered.calls, 1);
  EXPECT_EQ(unregistered.thread, GetCurrentThreadId());
  EXPECT_EQ(source.calls, 1);
  EXPECT_EQ(State().textures, 0);
}

// The other thread only starts the call. The callback has to wait until this thread pumps its
// messages.
TEST_F(ViewControllerTest,
       UnregisteringFromAnotherThreadCallsBackOnThePlatformThread) {
  FlutterDesktopTextureRegistrarRef textures =
      FlutterDesktopRegistrarGetTextureRegistrar(
          FlutterDesktopEngineGetPluginRegistrar(engine_, "camera"));
  Unregistered unregistered;
  std::thread other([&] {
    // Also for an id that was never registered.
    FlutterDesktopTextureRegistrarUnregisterExternalTexture(
        textures, 12345, &OnUnregistered, &unregistered);
  });
  // Joining first means the other thread has finished with the record before this thread reads it.
  // A count of 0 then shows that the callback did not run over there.
  other.join();
  EXPECT_EQ(unregistered.calls, 0);
  ASSERT_TRUE(PumpUntil([&] { return unregistered.calls == 1; }));
  EXPECT_EQ(unregistered.thread, GetCurrentThreadId());
}

// Each refused record has a single fault, so a case cannot pass because of some other check.
TEST_F(ViewControllerTest, RefusesMalformedTextureRecords) {
  FlutterDesktopTextureRegistrarRef textures =
      FlutterDesktopRegistrarGetTextureRegistrar(
          FlutterDesktopEngineGetPluginRegistrar(engine_, "camera"));
  FlutterDesktopTextureInfo no_callback = {};
  no_callback.type = kFlutterDesktopPixelBufferTexture;
  // Has a valid callback, which leaves the size as its only fault.
  FlutterDesktopTextureInfo wrong_size = {};
  wrong_size.type = kFlutterDesktopGpuSurfaceTexture;
  wrong_size.gpu_surface_config.struct_size = 24;
  wrong_size.gpu_surface_config.callback =
      [](size_t, size_t, void*) -> const FlutterDesktopGpuSurfaceDescriptor* {
    return nullptr;
  };
  // A copy that keeps the callback and differs only in its size: 32 is accepted where 24 was
  // refused.
  FlutterDesktopTextureInfo gpu = wrong_size;
  gpu.gpu_surface_config.struct_size = 32;
  // The callback is set, so only the type, which is none of the known kinds, can cause the
  // refusal.
  FlutterDesktopTextureInfo unknown_kind = {};
  unknown_kind.type = static_cast<FlutterDesktopTextureType>(7);
  unknown_kind.pixel_buffer_config.callback = &CopyPixels;

  const struct {
    const char* name;
    const FlutterDesktopTextureInfo* info;
    bool accepted;
  } kCases[] = {
      {"absent record", nullptr, false},
      {"pixel buffer without callback", &no_callback, false},
      {"GPU surface record of the wrong size", &wrong_size, false},
      {"unknown kind", &unknown_kind, false},
      {"GPU surface", &gpu, true},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    // A new capture for each case, so that a line from an earlier case cannot satisfy a later one.
    test::StderrCapture captured_stderr;
    const int64_t id = FlutterDesktopTextureRegistrarRegisterExternalTexture(
        textures, test.info);
    const std::string errors = captured_stderr.Finish();
    EXPECT_EQ(id != -1, test.accepted);
    if (!test.accepted) {
      EXPECT_THAT(errors, HasSubstr("malformed texture"));
    }
  }
}

// Calls the C interface with null handles and no engine at all. Functions without a result only
// have to return; the others must give their empty answer: null, false, -1 or, for the DPI, 96.
TEST(StandInEngineNullHandleTest, EveryFunctionTakesAbsentHandles) {
  FlutterDesktopEngineDestroy(nullptr);
  EXPECT_EQ(FlutterDesktopEngineGetMessenger(nullptr), nullptr);
  EXPECT_EQ(FlutterDesktopEngineGetPluginRegistrar(nullptr, "p"), nullptr);
  FlutterDesktopEngineReloadSystemFonts(nullptr);
  FlutterDesktopEngineSetNextFrameCallback(nullptr, &OnNextFrame, nullptr);
  EXPECT_EQ(FlutterDesktopViewControllerCreate(1, 1, nullptr), nullptr);
  FlutterDesktopViewControllerDestroy(nullptr);
  EXPECT_EQ(FlutterDesktopViewControllerGetView(nullptr), nullptr);
  FlutterDesktopViewControllerForceRedraw(nullptr);
  LRESULT result = 3;
  EXPECT_FALSE(FlutterDesktopViewControllerHandleTopLevelWindowProc(
      nullptr, nullptr, WM_CLOSE, 0, 0, &result));
  // An unhandled message leaves the caller's result as it was.
  EXPECT_EQ(result, 3);
  EXPECT_EQ(FlutterDesktopViewGetHWND(nullptr), nullptr);
  EXPECT_FALSE(FlutterDesktopMessengerSend(nullptr, "c", nullptr, 0));
  EXPECT_FALSE(FlutterDesktopMessengerSendWithReply(nullptr, "c", nullptr, 0,
                                                    nullptr, nullptr));
  FlutterDesktopMessengerSetCallback(nullptr, "c", nullptr, nullptr);
  FlutterDesktopMessengerSendResponse(nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(FlutterDesktopMessengerAddRef(nullptr), nullptr);
  FlutterDesktopMessengerRelease(nullptr);
  EXPECT_EQ(FlutterDesktopMessengerLock(nullptr), nullptr);
  FlutterDesktopMessengerUnlock(nullptr);
  EXPECT_FALSE(FlutterDesktopMessengerIsAvailable(nullptr));
  EXPECT_EQ(FlutterDesktopPluginRegistrarGetMessenger(nullptr), nullptr);
  EXPECT_EQ(FlutterDesktopRegistrarGetTextureRegistrar(nullptr), nullptr);
  EXPECT_EQ(FlutterDesktopPluginRegistrarGetView(nullptr), nullptr);
  FlutterDesktopPluginRegistrarSetDestructionHandler(nullptr, nullptr);
  FlutterDesktopTextureInfo info = {};
  EXPECT_EQ(
      FlutterDesktopTextureRegistrarRegisterExternalTexture(nullptr, &info),
      -1);
  EXPECT_FALSE(FlutterDesktopTextureRegistrarMarkExternalTextureFrameAvailable(
      nullptr, 1));
  FlutterDesktopTextureRegistrarUnregisterExternalTexture(nullptr, 1, nullptr,
                                                          nullptr);
  EXPECT_EQ(FlutterDesktopGetDpiForMonitor(nullptr), 96u);
  FlutterDesktopResyncOutputStreams();
}

// The C runtime's descriptor 2 and the system's standard error handle are separate things. The
// test saves both, replaces both, and puts both back.
TEST(StandInOutputTest, FollowsAStandardErrorHandleSetAfterStart) {
  // The process loses its error stream, then gets a new standard error handle
  // (as when a console is made after start): the engine's output follows it.
  const test::TempFolder folder("velmo-resync-");
  const std::filesystem::path path = folder.path() / L"stderr.txt";
  {
    const base::UniqueFileHandle file(
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                    FILE_ATTRIBUTE_TEMPORARY, nullptr));
    ASSERT_TRUE(file);
    // Text still buffered would otherwise end up in the new file.
    std::fflush(stderr);
    const HANDLE original = GetStdHandle(STD_ERROR_HANDLE);
    // A second descriptor for the same stream, the only way back to it once descriptor 2 is
    // closed.
    const int saved = _dup(2);
    ASSERT_GE(saved, 0);
    _close(2);
    SetStdHandle(STD_ERROR_HANDLE, file.get());

    FlutterDesktopResyncOutputStreams();
    std::fputs("engine line\n", stderr);
    // Writes the line out while the stream still leads to the file, before it is switched back.
    std::fflush(stderr);

    // Restores the stream before the block ends and closes the file's handle, so that the process
    // is not left with an error handle that is closed.
    _dup2(saved, 2);
    _close(saved);
    SetStdHandle(STD_ERROR_HANDLE, original);
  }
  // The stream is in text mode, which turns the line feed into a carriage return and a line feed.
  EXPECT_EQ(test::ReadWholeFile(path), "engine line\r\n");
}

// An engine without a view controller has nothing to render into, so a waiting next-frame callback
// stays unused even after the queue has been run.
TEST(StandInEngineWithoutViewTest, RegistrarsHaveNoViewAndNoFramesAreMade) {
  EngineLines lines;
  FlutterDesktopEngineProperties properties = test::BundleProperties();
  FlutterDesktopEngineRef engine = FlutterDesktopEngineCreate(&properties);
  ASSERT_NE(engine, nullptr);
  FlutterDesktopPluginRegistrarRef registrar =
      FlutterDesktopEngineGetPluginRegistrar(engine, "p");
  EXPECT_EQ(FlutterDesktopPluginRegistrarGetView(registrar), nullptr);
  FrameCalls calls;
  calls.lines = &lines;
  FlutterDesktopEngineSetNextFrameCallback(engine, &OnNextFrame, &calls);
  test::PumpQueued();
  EXPECT_EQ(calls.count, 0);
  EXPECT_EQ(lines.State(engine).frames, 0);
  // Succeeds here because no controller has taken the engine over; the caller still owns it and
  // has to destroy it.
  EXPECT_TRUE(FlutterDesktopEngineDestroy(engine));
}

// The DPI the prefix sets ("LogPixels"), which the system reports for every
// monitor; 96 when it sets none.
UINT ConfiguredDpi() {
  DWORD value = 0;
  DWORD size = sizeof(value);
  if (RegGetValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels",
                   RRF_RT_REG_DWORD, nullptr, &value, &size) == ERROR_SUCCESS &&
      value != 0) {
    return value;
  }
  return 96;
}

// The point 0, 0 lies on the primary monitor, so this finds a monitor without listing them all.
TEST(StandInDisplayTest, ReportsTheMonitorsConfiguredDpi) {
  const HMONITOR primary =
      MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  ASSERT_NE(primary, nullptr);
  EXPECT_EQ(FlutterDesktopGetDpiForMonitor(primary), ConfiguredDpi());
}

}  // namespace
}  // namespace stand_in
