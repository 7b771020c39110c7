/*
 * Sends encoded requests through a fake messenger to the plugin's channel handlers and checks the
 * answers, some as exact bytes and some as decoded envelopes. The fixture's helpers form a stack:
 * one delivers bytes, the next decodes the reply, and the upper ones unpack the apps it carries.
 * The messenger and plugin are new for each test, but the app registry outlives them, so the tests
 * also look into it directly to see what a request really changed. The last test skips the
 * channels and checks the conversion of texts alone.
 */
#include "core_plugin/firebase_core_plugin.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_runtime/apps/app.h"
#include "app_runtime/user_agent/library_registry.h"
#include "core_plugin/host_api.h"
#include "core_plugin/messages.h"
#include "core_plugin/testing/fake_binary_messenger.h"
#include "testing/temp_folder.h"

namespace firebase_core_windows {
namespace {

using flutter::CustomValue;
using flutter::EncodableValue;
using flutter::ValueList;
using flutter::ValueMap;
using Bytes = std::vector<uint8_t>;

// Apps are process-wide and never removed, so the tests of this file run in
// one process in file order, and each test uses names of its own.
class FirebaseCorePluginTest : public ::testing::Test {
 protected:
  // No google-services file may fill in missing options.
  static void SetUpTestSuite() {
    // One directory serves the whole suite, so a configuration file written by one test would be
    // seen by the tests after it unless that test deletes it.
    directory_ =
        std::make_unique<test::TempWorkingDirectory>("velmo_plugin_test_");
  }
  static void TearDownTestSuite() { directory_.reset(); }

  // The handlers have to be installed for each test because the messenger is a new fixture member
  // each time. They hold the address of plugin_, which lives as long as the test does.
  void SetUp() override {
    FirebaseCoreHostApi::SetUp(&messenger_, &plugin_);
    FirebaseAppHostApi::SetUp(&messenger_, &plugin_);
  }

  static Bytes Encode(const EncodableValue& value) {
    return *GetHostApiCodec().EncodeMessage(value);
  }

  // Delivers `request` and returns the one reply it got.
  Bytes Call(const char* channel, const EncodableValue& request) {
    // The answers are counted as soon as Deliver returns, so an operation that answered later
    // would fail here, just like one that answered twice.
    auto replies = messenger_.Deliver(channel, Encode(request));
    EXPECT_NE(replies, nullptr);
    if (!replies) return {};
    EXPECT_EQ(replies->answers.size(), 1u) << channel;
    return replies->answers.empty() ? Bytes() : replies->answers.front();
  }

  EncodableValue CallForValue(const char* channel,
                              const EncodableValue& request) {
    Bytes reply = Call(channel, request);
    // A reply that does not decode becomes a null value. The callers then ask it for a list, and
    // std::get throws, which ends the test as failed.
    auto value = GetHostApiCodec().DecodeMessage(reply);
    return value ? *value : EncodableValue();
  }

  CoreInitializeResponse InitializeApp(const std::string& name,
                                       const CoreFirebaseOptions& options) {
    EncodableValue reply = CallForValue(
        kInitializeAppChannel,
        EncodableValue(ValueList{EncodableValue(name),
                                 EncodableValue(CustomValue(options))}));
    // One element means success. An error envelope has three and starts with a text, so the
    // std::get for a custom value below would throw on it.
    const auto& envelope = std::get<ValueList>(reply);
    EXPECT_EQ(envelope.size(), 1u);
    return std::any_cast<CoreInitializeResponse>(
        std::get<CustomValue>(envelope.at(0)).value());
  }

  std::vector<std::string> ListedAppNames() {
    EncodableValue reply =
        CallForValue(kInitializeCoreChannel, EncodableValue(ValueList{}));
    std::vector<std::string> names;
    // There are two lists, one inside the other: the envelope, and as its single element the list
    // of apps, each a custom value.
    for (const EncodableValue& entry :
         std::get<ValueList>(std::get<ValueList>(reply).at(0))) {
      names.push_back(std::any_cast<CoreInitializeResponse>(
                          std::get<CustomValue>(entry).value())
                          .name());
    }
    return names;
  }

  // The first default configuration file, in the current directory.
  static constexpr char kDefaultFile[] = "google-services-desktop.json";

  // The suffix "a" gives "key-a", "1:1:web:a", "sender" and "project-a". These four are enough to
  // create an app, and the optional fields stay unset.
  static CoreFirebaseOptions Options(const std::string& suffix) {
    return CoreFirebaseOptions("key-" + suffix, "1:1:web:" + suffix, "sender",
                               "project-" + suffix);
  }

  static inline std::unique_ptr<test::TempWorkingDirectory> directory_;
  test::FakeBinaryMessenger messenger_;
  FirebaseCorePlugin plugin_;
};

TEST_F(FirebaseCorePluginTest, InitializeCoreBeforeAnyAppAnswersAnEmptyList) {
  // The bytes are a list (0x0C) of one element, which is itself a list of none. This test has to
  // stay first, since an app created earlier in the process would appear in the answer.
  EXPECT_EQ(Call(kInitializeCoreChannel, EncodableValue(ValueList{})),
            (Bytes{0x0C, 0x01, 0x0C, 0x00}));
}

TEST_F(FirebaseCorePluginTest, InitializeAppAnswersTheAppAsCreated) {
  CoreFirebaseOptions request = Options("a");
  request.set_database_url("");
  request.set_storage_bucket("bucket-a");
  request.set_tracking_id("t");
  request.set_extra_4("ignored");

  // The reply carries exactly these options: an empty database URL and the
  // tracking id are absent, the unused fields too.
  CoreFirebaseOptions expected = Options("a");
  expected.set_storage_bucket("bucket-a");
  // Comparing encoded bytes tells an absent field from an empty one: absent is written as the
  // single byte 0x00, an empty text as 0x07 0x00.
  EXPECT_EQ(
      Call(kInitializeAppChannel,
           EncodableValue(ValueList{EncodableValue("plugin-a"),
                                    EncodableValue(CustomValue(request))})),
      Encode(EncodableValue(ValueList{EncodableValue(CustomValue(
          CoreInitializeResponse("plugin-a", expected, ValueMap())))})));

  // The tracking id is kept in the app, though never sent back.
  firebase::App* app = firebase::App::GetInstance("plugin-a");
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->options().tracking_id, "t");
  // The database URL was sent as an empty text and nothing supplied a package name, yet both read
  // as empty here. The runtime's options do not keep the difference between absent and empty.
  EXPECT_EQ(app->options().database_url, "");
  EXPECT_EQ(app->options().storage_bucket, "bucket-a");
  EXPECT_EQ(app->options().package_name, "");
}

TEST_F(FirebaseCorePluginTest, SecondInitializeAppAnswersTheFirstOptions) {
  CoreFirebaseOptions first = Options("first");
  first.set_database_url("https://first.example");
  InitializeApp("plugin-twice", first);

  // The second request has another key, app ID and project, and no database URL. It must still
  // succeed, and getting back the first options in full shows that nothing was merged or replaced.
  CoreInitializeResponse second =
      InitializeApp("plugin-twice", Options("second"));
  EXPECT_EQ(second.options(), first);
}

TEST_F(FirebaseCorePluginTest, AppsAreListedByNameWithTheDefaultAppLast) {
  // Earlier tests created apps whose names start with "plugin-".
  InitializeApp("zb", Options("b"));
  // Created as zb, default, za, the apps must come back as za, zb, default, so creation order does
  // not count. Plain byte order is ruled out too: '_' (0x5F) sorts before 'z' (0x7A) and would put
  // the default app first.
  InitializeApp("__FIRAPP_DEFAULT", Options("default"));
  InitializeApp("za", Options("a"));
  std::vector<std::string> names = ListedAppNames();
  // With fewer than three names, names.end() - 3 would point before the start of the vector, so
  // the test must stop here.
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(names.end() - 3, names.end()),
            (std::vector<std::string>{"za", "zb", "__FIRAPP_DEFAULT"}));
}

TEST_F(FirebaseCorePluginTest, AppSettingsAndDeleteSucceedWithoutEffect) {
  InitializeApp("plugin-kept", Options("kept"));
  // A list holding a single null, the answer for operations that return nothing.
  const Bytes success = {0x0C, 0x01, 0x00};
  struct Case {
    const char* channel;
    EncodableValue request;
  } cases[] = {
      {kSetAutomaticDataCollectionEnabledChannel,
       EncodableValue(
           ValueList{EncodableValue("never-created"), EncodableValue(true)})},
      {kSetAutomaticResourceManagementEnabledChannel,
       EncodableValue(
           ValueList{EncodableValue("plugin-kept"), EncodableValue(false)})},
      {kDeleteChannel,
       EncodableValue(ValueList{EncodableValue("plugin-kept")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel);
    EXPECT_EQ(Call(c.channel, c.request), success);
  }
  // Delete answered success, but the app must still be registered. The setting sent to an unknown
  // name succeeded as well and must not have created that app.
  EXPECT_NE(firebase::App::GetInstance("plugin-kept"), nullptr);
  EXPECT_EQ(firebase::App::GetInstance("never-created"), nullptr);
}

// The error names what is still missing after the google-services files
// were applied, not what the request lacked.
TEST_F(FirebaseCorePluginTest,
       IncompleteOptionsAnswerAnErrorNamingWhatIsStillMissing) {
  // Supplies the app ID only: the file has a client with a package name but
  // no API key, and an empty project_info.
  const std::string app_id_only = R"({"project_info": {},
      "client": [{"client_info": {"mobilesdk_app_id": "1:5:web:file",
          "android_client_info": {"package_name": "com.velmo.file"}}}]})";
  struct Case {
    const char* name;
    std::string file;  // google-services-desktop.json; none when empty.
    CoreFirebaseOptions request;
    const char* missing;
  };
  // In the second case the request lacks the key, app ID and project ID. The file supplies the app
  // ID, so the message names the other two. In the third the request brings the key itself, which
  // leaves only the project ID.
  const Case cases[] = {
      {"plugin-incomplete", "",
       CoreFirebaseOptions("", "1:1:web:x", "sender", ""),
       "API key, project ID"},
      {"plugin-partial-file", app_id_only,
       CoreFirebaseOptions("", "", "sender", ""), "API key, project ID"},
      {"plugin-partial-file-key", app_id_only,
       CoreFirebaseOptions("key", "", "sender", ""), "project ID"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.file.empty()) {
      // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
      // and closed before the request reads it.
      std::ofstream(kDefaultFile, std::ios::binary) << c.file;
    }
    EncodableValue reply = CallForValue(
        kInitializeAppChannel,
        EncodableValue(ValueList{EncodableValue(c.name),
                                 EncodableValue(CustomValue(c.request))}));
    // Deleted before the checks, because a failing ASSERT leaves the test at once and the file
    // would then fill in options for later tests. In the case without a file the call fails, which
    // does no harm.
    DeleteFileA(kDefaultFile);
    const auto& envelope = std::get<ValueList>(reply);
    ASSERT_EQ(envelope.size(), 3u);
    EXPECT_EQ(std::get<std::string>(envelope[0]), "app-not-created");
    EXPECT_EQ(std::get<std::string>(envelope[1]),
              std::string("Unable to create Firebase app ") + c.name +
                  ": missing " + c.missing +
                  " (set in the options, or in a google-services "
                  "configuration file).");
    EXPECT_TRUE(envelope[2].IsNull());
    // A refused request must leave no half-made app behind under its name.
    EXPECT_EQ(firebase::App::GetInstance(c.name), nullptr);
  }
}

TEST_F(FirebaseCorePluginTest, OptionsFromResourceIsAnsweredWithAnError) {
  EncodableValue reply =
      CallForValue(kOptionsFromResourceChannel, EncodableValue());
  const auto& envelope = std::get<ValueList>(reply);
  ASSERT_EQ(envelope.size(), 3u);
  EXPECT_EQ(std::get<std::string>(envelope[0]),
            "options-from-resource-unavailable");
  EXPECT_EQ(std::get<std::string>(envelope[1]),
            "Options resources are not available on this platform.");
}

TEST(FirebaseCorePluginConversionTest, TextsEndAtTheirFirstZeroByte) {
  // The explicit lengths, 8 and 12, count the zero byte and the text after it. Without them the
  // std::string constructor would itself stop at the zero byte, and the conversion would have
  // nothing to cut.
  CoreFirebaseOptions options(std::string("key\0tail", 8), "app", "sender",
                              "project");
  options.set_database_url(std::string("https://db\0x", 12));
  firebase::AppOptions app_options = ToAppOptions(options);
  EXPECT_EQ(app_options.api_key, "key");
  EXPECT_EQ(app_options.database_url, "https://db");
  EXPECT_EQ(app_options.client_id, "");
}

}  // namespace
}  // namespace firebase_core_windows
