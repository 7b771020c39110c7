// The plugin as the host registers it: through its exported function, on a
// registrar of the stand-in engine, answering messages that arrive through
// the engine's C interface.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app_runtime/user_agent/library_registry.h"
#include "core_plugin/firebase_core_plugin_c_api.h"
#include "core_plugin/host_api.h"
#include "engine_client/flutter_windows.h"
#include "stand_in/engine/testing/stand_in_testing.h"
#include "testing/temp_folder.h"

namespace firebase_core_windows {
namespace {

using ::test::Bytes;

class FirebaseCorePluginEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The engine resolves the bundle against the executable's folder.
    FlutterDesktopEngineProperties properties = test::BundleProperties();
    engine_ = FlutterDesktopEngineCreate(&properties);
    ASSERT_NE(engine_, nullptr);
    FirebaseCorePluginCApiRegisterWithRegistrar(
        FlutterDesktopEngineGetPluginRegistrar(engine_,
                                               "FirebaseCorePluginCApi"));
  }

  void TearDown() override {
    if (engine_) FlutterDesktopEngineDestroy(engine_);
  }

  // Sends `request` from the Dart side and returns the host's answer.
  Bytes Call(int64_t id, const char* channel, const Bytes& request) {
    EXPECT_TRUE(test::Deliver(engine_, id, channel, request));
    EXPECT_TRUE(test::PumpUntil([&] {
      return lines_.ResponseTo(id).state == test::ResponseState::kAnswered;
    }));
    return lines_.ResponseTo(id).bytes.value_or(Bytes());
  }

  // No google-services file may fill in missing options.
  const test::TempWorkingDirectory directory_{"velmo_plugin_engine_test_"};
  test::EngineLines lines_;
  FlutterDesktopEngineRef engine_ = nullptr;
};

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST_F(FirebaseCorePluginEngineTest, AnswersTheDartSideByteForByte) {
  const std::vector<std::string> channels = lines_.State(engine_).channels;
  for (const char* channel :
       {kInitializeAppChannel, kInitializeCoreChannel,
        kOptionsFromResourceChannel, kSetAutomaticDataCollectionEnabledChannel,
        kSetAutomaticResourceManagementEnabledChannel, kDeleteChannel}) {
    EXPECT_NE(std::find(channels.begin(), channels.end(), channel),
              channels.end())
        << channel;
  }
  EXPECT_NE(firebase::GetUserAgent().find("flutter-fire-core/3.15.2"),
            std::string::npos)
      << firebase::GetUserAgent();

  // The options k, a, s, p with every optional field absent, under code 129.
  const Bytes options = Concat({{0x81, 0x0C, 0x0E},
                                {0x07, 0x01, 'k', 0x07, 0x01, 'a'},
                                {0x07, 0x01, 's', 0x07, 0x01, 'p'},
                                Bytes(10, 0x00)});

  EXPECT_EQ(Call(1, kInitializeCoreChannel, {0x00}),
            (Bytes{0x0C, 0x01, 0x0C, 0x00}));

  // [name "x", options] answered [response for x], under code 130.
  EXPECT_EQ(Call(2, kInitializeAppChannel,
                 Concat({{0x0C, 0x02, 0x07, 0x01, 'x'}, options})),
            Concat({{0x0C, 0x01, 0x82, 0x0C, 0x04, 0x07, 0x01, 'x'},
                    options,
                    {0x00, 0x0D, 0x00}}));

  EXPECT_EQ(Call(3, kDeleteChannel, {0x0C, 0x01, 0x07, 0x01, 'x'}),
            (Bytes{0x0C, 0x01, 0x00}));

  // A request without its app name.
  const std::string text = "app_name_arg unexpectedly null.";
  EXPECT_EQ(
      Call(4, kSetAutomaticDataCollectionEnabledChannel, {0x0C, 0x01, 0x00}),
      Concat({{0x0C, 0x03, 0x07, static_cast<uint8_t>(text.size())},
              Bytes(text.begin(), text.end()),
              {0x07, 0x05, 'E', 'r', 'r', 'o', 'r', 0x00}}));
}

}  // namespace
}  // namespace firebase_core_windows
