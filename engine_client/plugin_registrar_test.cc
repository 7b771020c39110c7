// Registrar objects and the process-wide registrar table over the real engine
// interface, with the stand-in engine beside the test.

#include "engine_client/plugin_registrar.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "engine_client/engine_project.h"
#include "engine_client/flutter_engine.h"
#include "engine_client/flutter_view_controller.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "stand_in/engine/stand_in_control.h"
#include "stand_in/engine/testing/stand_in_testing.h"

namespace flutter {
namespace {

using ::test::Bytes;
using ::test::EngineLines;
using ::test::Event;
using ::test::PumpUntil;
using ::testing::ElementsAre;

// A plugin that serves one channel on its registrar's messenger from
// construction to destruction, and tells when it is destroyed.
class ChannelPlugin : public Plugin {
 public:
  ChannelPlugin(PluginRegistrar* registrar, std::string channel,
                std::vector<std::string>* destroyed)
      : messenger_(registrar->GetMessenger()),
        channel_(std::move(channel)),
        destroyed_(destroyed) {
    messenger_->SetMessageHandler(
        channel_, [](const uint8_t*, size_t, const ByteReply& reply) {
          const uint8_t answer[] = {0x2a};
          reply(answer, sizeof(answer));
        });
  }
  ~ChannelPlugin() override {
    // Uses the messenger on the way out: it must still exist.
    messenger_->SetMessageHandler(channel_, nullptr);
    destroyed_->push_back(channel_);
  }

 private:
  BinaryMessenger* const messenger_;
  const std::string channel_;
  std::vector<std::string>* const destroyed_;
};

class PluginRegistrarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    controller_ = std::make_unique<FlutterViewController>(
        400, 300, EngineProject(L"data"));
    ASSERT_NE(controller_->GetView(), nullptr);
    engine_ = StandInGetLatestEngine();
  }

  void TearDown() override { controller_.reset(); }

  bool Answered(int64_t id) const {
    return lines_.ResponseTo(id).state == test::ResponseState::kAnswered;
  }

  EngineLines lines_;
  std::unique_ptr<FlutterViewController> controller_;
  FlutterDesktopEngineRef engine_ = nullptr;
};

TEST_F(PluginRegistrarTest, GivesOneObjectPerHandle) {
  FlutterDesktopPluginRegistrarRef handle =
      controller_->GetEngine()->GetRegistrarForPlugin("one");
  ASSERT_NE(handle, nullptr);
  RegistrarTable& table = RegistrarTable::GetInstance();
  PluginRegistrarWindows* first = table.GetRegistrar(handle);
  PluginRegistrarWindows* again = table.GetRegistrar(handle);
  EXPECT_EQ(first, again);
  EXPECT_NE(table.GetRegistrar(
                controller_->GetEngine()->GetRegistrarForPlugin("two")),
            first);
  ASSERT_NE(first->GetView(), nullptr);
  EXPECT_EQ(first->GetView()->GetWindowHandle(),
            controller_->GetView()->GetWindowHandle());
  EXPECT_NE(first->GetTextureRegistrar(), nullptr);
}

TEST_F(PluginRegistrarTest, EngineEndDestroysPluginsWhileTheirMessengerLives) {
  std::vector<std::string> destroyed;
  PluginRegistrarWindows* registrar =
      RegistrarTable::GetInstance().GetRegistrar(
          controller_->GetEngine()->GetRegistrarForPlugin("served"));
  registrar->AddPlugin(
      std::make_unique<ChannelPlugin>(registrar, "plugin.a", &destroyed));
  registrar->AddPlugin(
      std::make_unique<ChannelPlugin>(registrar, "plugin.b", &destroyed));

  // The plugin serves its channel through the registrar's messenger.
  ASSERT_TRUE(test::Deliver(engine_, 1, "plugin.a", Bytes{}));
  ASSERT_TRUE(PumpUntil([this] { return Answered(1); }));
  EXPECT_EQ(lines_.ResponseTo(1).bytes, Bytes{0x2a});

  controller_.reset();

  EXPECT_EQ(destroyed.size(), 2u);
  // Both plugins cleared their channels before the engine ended.
  const std::vector<Event> events = lines_.Events();
  std::vector<std::string> tail;
  for (size_t i = events.size() - 3; i < events.size(); ++i) {
    tail.push_back(events[i].name + " " + events[i].detail);
  }
  EXPECT_THAT(tail, ::testing::UnorderedElementsAre("handler_cleared plugin.a",
                                                    "handler_cleared plugin.b",
                                                    "engine_destroyed "));
  EXPECT_EQ(events.back().name, "engine_destroyed");
}

TEST_F(PluginRegistrarTest, ARegistrarDestroyedByTheEngineIsMadeAfresh) {
  FlutterDesktopPluginRegistrarRef handle =
      controller_->GetEngine()->GetRegistrarForPlugin("renewed");
  RegistrarTable& table = RegistrarTable::GetInstance();
  std::vector<std::string> destroyed;
  PluginRegistrarWindows* old_registrar = table.GetRegistrar(handle);
  old_registrar->AddPlugin(
      std::make_unique<ChannelPlugin>(old_registrar, "old", &destroyed));

  // The engine ends this registrar (and only it) as it would at its end.
  ASSERT_TRUE(StandInRegistrarRunDestructionHandler(handle));
  EXPECT_THAT(destroyed, ElementsAre("old"));

  // The same handle value gives a new, working object; the table set the
  // destruction handler again, so the engine's end takes it too.
  PluginRegistrarWindows* renewed = table.GetRegistrar(handle);
  renewed->AddPlugin(
      std::make_unique<ChannelPlugin>(renewed, "renewed", &destroyed));
  ASSERT_TRUE(test::Deliver(engine_, 2, "renewed", Bytes{1}));
  ASSERT_TRUE(PumpUntil([this] { return Answered(2); }));
  EXPECT_EQ(lines_.ResponseTo(2).bytes, Bytes{0x2a});

  controller_.reset();
  EXPECT_THAT(destroyed, ElementsAre("old", "renewed"));
}

TEST(PluginRegistrarWithoutViewTest, HasNoViewAndEndsWithTheEngine) {
  auto engine = std::make_unique<FlutterEngine>(EngineProject(L"data"));
  FlutterDesktopPluginRegistrarRef handle =
      engine->GetRegistrarForPlugin("headless");
  ASSERT_NE(handle, nullptr);
  std::vector<std::string> destroyed;
  PluginRegistrarWindows* registrar =
      RegistrarTable::GetInstance().GetRegistrar(handle);
  EXPECT_EQ(registrar->GetView(), nullptr);
  registrar->AddPlugin(
      std::make_unique<ChannelPlugin>(registrar, "headless", &destroyed));
  // Ending the engine object ends the engine, its registrars and plugins.
  engine.reset();
  EXPECT_THAT(destroyed, ElementsAre("headless"));
}

}  // namespace
}  // namespace flutter
