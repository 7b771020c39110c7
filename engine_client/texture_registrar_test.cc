// The texture registrar over the real engine interface, with the stand-in
// engine beside the test rendering into a view.

#include "engine_client/texture_registrar.h"

#include <windows.h>

#include <memory>
#include <string>
#include <thread>

#include "engine_client/engine_project.h"
#include "engine_client/flutter_view_controller.h"
#include "engine_client/plugin_registrar.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "stand_in/engine/stand_in_control.h"
#include "stand_in/engine/testing/stand_in_testing.h"
#include "testing/stderr_capture.h"

namespace flutter {
namespace {

using ::test::EngineLines;
using ::test::PumpUntil;

// The sources below are expected to be asked for exactly this size.
constexpr int kViewWidth = 400;
constexpr int kViewHeight = 300;

// What a texture source was asked for.
struct Requests {
  int count = 0;
  size_t width = 0;
  size_t height = 0;
  DWORD thread = 0;
};

// Each test gets its own controller and engine. The engine_ and textures_ pointers are borrowed,
// so they must not be used once TearDown has reset controller_.
class TextureRegistrarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    controller_ = std::make_unique<FlutterViewController>(
        kViewWidth, kViewHeight, EngineProject(L"data"));
    ASSERT_NE(controller_->GetView(), nullptr);
    // Must follow the creation of the controller, since it picks the latest engine.
    engine_ = StandInGetLatestEngine();
    textures_ =
        RegistrarTable::GetInstance()
            .GetRegistrar(
                controller_->GetEngine()->GetRegistrarForPlugin("video"))
            ->GetTextureRegistrar();
  }

  void TearDown() override { controller_.reset(); }

  // Renders one more frame.
  void RenderFrame() {
    // The count is taken before the redraw, so a frame drawn during ForceRedraw already satisfies
    // the wait.
    const int64_t frames = lines_.State(engine_).frames;
    controller_->ForceRedraw();
    ASSERT_TRUE(
        PumpUntil([&] { return lines_.State(engine_).frames > frames; }));
  }

  EngineLines lines_;
  std::unique_ptr<FlutterViewController> controller_;
  FlutterDesktopEngineRef engine_ = nullptr;
  TextureRegistrar* textures_ = nullptr;
};

TEST_F(TextureRegistrarTest, RefusesAnAbsentSource) {
  // Capturing has to start before the call that prints the message.
  test::StderrCapture capture;
  EXPECT_EQ(textures_->RegisterTexture(nullptr), -1);
  EXPECT_EQ(capture.Finish(),
            "Attempting to register unknown texture variant.\n");
  // The refusal happens before the engine is called, so its count stays at zero.
  EXPECT_EQ(lines_.State(engine_).textures, 0);
}

TEST_F(TextureRegistrarTest, AsksAPixelBufferSourceForMarkedFrames) {
  // The source's lambda holds references to both locals, so they are declared before it and
  // outlive it.
  Requests requests;
  FlutterDesktopPixelBuffer buffer = {};
  TextureSource source = PixelBufferSource(
      [&](size_t width, size_t height) -> const FlutterDesktopPixelBuffer* {
        ++requests.count;
        requests.width = width;
        requests.height = height;
        requests.thread = GetCurrentThreadId();
        return &buffer;
      });
  const int64_t id = textures_->RegisterTexture(&source);
  // The engine's ids need all 64 bits.
  EXPECT_GT(id, int64_t{1} << 32);
  EXPECT_EQ(lines_.State(engine_).textures, 1);

  EXPECT_TRUE(textures_->MarkFrameAvailable(id));
  // No texture was registered under id + 1, so the engine's refusal comes through unchanged.
  EXPECT_FALSE(textures_->MarkFrameAvailable(id + 1));
  // Marking only announces a frame. The source is not asked until messages are pumped, so the
  // count is still 0 here and reaches 1 in the wait below.
  EXPECT_EQ(requests.count, 0);
  ASSERT_TRUE(PumpUntil([&] { return requests.count == 1; }));
  EXPECT_EQ(requests.width, static_cast<size_t>(kViewWidth));
  EXPECT_EQ(requests.height, static_cast<size_t>(kViewHeight));
  // The request arrives on the thread that pumps, which is the test's own.
  EXPECT_EQ(requests.thread, GetCurrentThreadId());

  // No new frame is asked for unless one is marked.
  RenderFrame();
  EXPECT_EQ(requests.count, 1);
  EXPECT_TRUE(textures_->UnregisterTexture(id));
}

TEST_F(TextureRegistrarTest, AsksAGpuSurfaceSourceForMarkedFrames) {
  Requests requests;
  TextureSource source = GpuSurfaceSource(
      7,
      [&](size_t width,
          size_t height) -> const FlutterDesktopGpuSurfaceDescriptor* {
        ++requests.count;
        requests.width = width;
        requests.height = height;
        // A null descriptor is enough, because the test checks the request and not what is drawn.
        return nullptr;
      });
  const int64_t id = textures_->RegisterTexture(&source);
  ASSERT_NE(id, -1);
  EXPECT_TRUE(textures_->MarkFrameAvailable(id));
  ASSERT_TRUE(PumpUntil([&] { return requests.count == 1; }));
  EXPECT_EQ(requests.width, static_cast<size_t>(kViewWidth));
  EXPECT_TRUE(textures_->UnregisterTexture(id));
}

TEST_F(TextureRegistrarTest,
       CallsTheUnregisterCallbackOnceLaterOnThePlatformThread) {
  TextureSource source =
      PixelBufferSource([](size_t, size_t) -> const FlutterDesktopPixelBuffer* {
        return nullptr;
      });
  const int64_t id = textures_->RegisterTexture(&source);
  int calls = 0;
  DWORD thread = 0;
  // The lambda writes to locals by reference, so the test must wait for the call before it
  // returns.
  textures_->UnregisterTexture(id, [&] {
    ++calls;
    thread = GetCurrentThreadId();
  });
  // The texture leaves the engine's count at once, while the callback waits for the message loop:
  // calls is still 0 when textures is already 0.
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(lines_.State(engine_).textures, 0);
  ASSERT_TRUE(PumpUntil([&] { return calls > 0; }));
  // One more frame gives a wrongly repeated callback the chance to show up before the count is
  // checked.
  RenderFrame();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(thread, GetCurrentThreadId());
}

TEST_F(TextureRegistrarTest,
       CallsBackOnThePlatformThreadWhenUnregisteredElsewhere) {
  TextureSource source =
      PixelBufferSource([](size_t, size_t) -> const FlutterDesktopPixelBuffer* {
        return nullptr;
      });
  const int64_t id = textures_->RegisterTexture(&source);
  int calls = 0;
  DWORD thread = 0;
  std::thread other([&] {
    textures_->UnregisterTexture(id, [&] {
      ++calls;
      thread = GetCurrentThreadId();
    });
  });
  // Joining first means the unregister call has returned before this thread pumps. The callback is
  // then expected here, on the test's thread, and not on the one that has ended.
  other.join();
  ASSERT_TRUE(PumpUntil([&] { return calls > 0; }));
  RenderFrame();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(thread, GetCurrentThreadId());
}

TEST_F(TextureRegistrarTest, OneArgumentUnregisterAlwaysReturnsTrue) {
  TextureSource source =
      PixelBufferSource([](size_t, size_t) -> const FlutterDesktopPixelBuffer* {
        return nullptr;
      });
  const int64_t id = textures_->RegisterTexture(&source);
  // The order matters: the first case unregisters the id, so the second repeats it on a texture
  // that is gone. The third uses -1, the value RegisterTexture returns on failure.
  const struct {
    const char* name;
    int64_t id;
  } kCases[] = {
      {"registered", id},
      {"already unregistered", id},
      {"never registered", -1},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    EXPECT_TRUE(textures_->UnregisterTexture(test.id));
  }
  EXPECT_EQ(lines_.State(engine_).textures, 0);
}

}  // namespace
}  // namespace flutter
