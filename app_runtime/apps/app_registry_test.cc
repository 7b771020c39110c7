// Tests of App::Create and the process-wide app registry. The registry keeps
// every app until the process ends, so each test uses names of its own, and
// the whole program runs in a scratch current directory so that no default
// configuration file is found unless a test writes one. Every heartbeat file
// the apps write is removed at the end, once its recording has finished.

#include "app_runtime/apps/app_registry.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "app_runtime/apps/app.h"
#include "app_runtime/apps/cleanup_notifier.h"
#include "app_runtime/heartbeat/date_provider.h"
#include "app_runtime/heartbeat/heartbeat_log.h"
#include "app_runtime/heartbeat/heartbeat_storage.h"
#include "app_runtime/logging/log.h"
#include "app_runtime/sync/mutex.h"
#include "app_runtime/sync/registry_mutex.h"
#include "app_runtime/testing/config_test_support.h"
#include "app_runtime/testing/heartbeat_test_support.h"
#include "app_runtime/testing/log_capture.h"
#include "app_runtime/threads/callback.h"
#include "app_runtime/user_agent/library_registry.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/file_contents.h"
#include "testing/temp_folder.h"
#include "testing/wait_until.h"

namespace firebase {
namespace {

using heartbeat::HeartbeatRecord;
using test::FileExists;
using test::HeartbeatFilePath;
using test::ReadWholeFile;
using test::RemovePath;
using test::TempWorkingDirectory;
using test::WaitUntil;
using test::WriteWholeFile;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// The next allocation of g_failing_size bytes on g_failing_thread fails (0:
// none); the size of each allocation on g_recording_thread is recorded.
std::atomic<std::size_t> g_failing_size{0};
std::atomic<DWORD> g_failing_thread{0};
std::atomic<DWORD> g_recording_thread{0};
std::size_t g_recorded_size = 0;

void FailNextAllocationOfSize(std::size_t size) {
  g_failing_thread = ::GetCurrentThreadId();
  g_failing_size = size;
}

// What GetAllApps returned before the first test ran.
std::vector<App*> g_apps_at_start;
bool g_apps_at_start_read = false;
// Heartbeat ids of every app the tests created.
std::vector<std::string> g_heartbeat_ids;

class RegistryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_apps_at_start = GetAllApps();
    g_apps_at_start_read = true;
    working_directory_ = std::make_unique<TempWorkingDirectory>();
  }

  // Waits for each app's recording to finish, then removes its file.
  void TearDown() override {
    for (const std::string& id : g_heartbeat_ids) {
      const std::wstring path = HeartbeatFilePath(id);
      EXPECT_TRUE(WaitUntil([&] {
        std::string contents;
        HeartbeatRecord record;
        return ReadWholeFile(path, &contents) &&
               heartbeat::ReadHeartbeatLog(
                   reinterpret_cast<const std::uint8_t*>(contents.data()),
                   contents.size(), &record) &&
               !record.last_date.empty();
      })) << id;
      RemovePath(path);
    }
    working_directory_.reset();
  }

 private:
  std::unique_ptr<TempWorkingDirectory> working_directory_;
};

// A name no other test process uses.
std::string Name(const std::string& tag) {
  return tag + "-hbreg-" + test::RunToken();
}

AppOptions CompleteOptions() {
  AppOptions options;
  options.api_key = "AIzaSyVelmoTestKey-0123456789abcdefwxyz";
  options.app_id = "1:1234567890:android:0123456789abcdef";
  options.project_id = "velmo-test";
  options.database_url = "https://velmo-test.firebaseio.com";
  options.messaging_sender_id = "1234567890";
  options.storage_bucket = "velmo-test.appspot.com";
  return options;
}

// Creates an app and notes its heartbeat file for removal.
App* Create(const AppOptions& options, const std::string& name) {
  App* app = App::Create(options, name);
  if (app != nullptr) {
    g_heartbeat_ids.push_back(app->options().package_name + "." + name);
  }
  return app;
}

std::vector<std::string> NamesOf(const std::vector<App*>& apps) {
  std::vector<std::string> names;
  for (const App* app : apps) names.push_back(app->name());
  return names;
}

std::vector<std::string> Filtered(const std::vector<std::string>& names,
                                  const std::vector<std::string>& keep) {
  std::vector<std::string> kept;
  for (const std::string& name : names) {
    if (std::find(keep.begin(), keep.end(), name) != keep.end()) {
      kept.push_back(name);
    }
  }
  return kept;
}

std::string Hex8(const void* address) {
  char text[16];
  std::snprintf(text, sizeof(text), "%08x",
                static_cast<unsigned>(
                    reinterpret_cast<std::uintptr_t>(address) & 0xFFFFFFFFu));
  return text;
}

TEST(AppRegistryTest, IsEmptyBeforeTheFirstCreation) {
  ASSERT_TRUE(g_apps_at_start_read);
  EXPECT_THAT(g_apps_at_start, IsEmpty());
}

TEST(AppRegistryTest, CreatingANameTwiceReturnsTheFirstApp) {
  const std::string name = Name("x");
  test::ScopedLogCapture log;
  const int references = callback::CallbackModuleReferenceCount();
  App* first = Create(CompleteOptions(), name);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->name(), name);
  EXPECT_EQ(callback::CallbackModuleReferenceCount(), references + 1);
  EXPECT_THAT(log.lines(), IsEmpty());

  AppOptions other = CompleteOptions();
  other.api_key = "other-key";
  other.project_id = "other-project";
  EXPECT_EQ(App::Create(other, name), first);
  EXPECT_EQ(first->options().api_key, CompleteOptions().api_key);
  EXPECT_EQ(first->options().project_id, "velmo-test");
  EXPECT_EQ(callback::CallbackModuleReferenceCount(), references + 1);
  EXPECT_THAT(log.lines(),
              ElementsAre("ERROR: App " + name +
                          " already created, options will not be applied."));
}

TEST(AppRegistryTest, IncompleteOptionsWithoutDefaultFilesCreateNothing) {
  TempWorkingDirectory empty_directory;
  const std::string name = Name("incomplete");
  const std::vector<App*> before = GetAllApps();
  const int references = callback::CallbackModuleReferenceCount();
  AppOptions options = CompleteOptions();
  options.project_id.clear();
  test::ScopedLogCapture log;
  EXPECT_EQ(App::Create(options, name), nullptr);
  EXPECT_EQ(GetAllApps(), before);
  EXPECT_EQ(App::GetInstance(name), nullptr);
  EXPECT_EQ(FindAppLoggerByName(name), nullptr);
  EXPECT_EQ(callback::CallbackModuleReferenceCount(), references);
  EXPECT_THAT(
      log.lines(),
      ElementsAre("ERROR: Unable to load Firebase app options "
                  "([google-services-desktop.json, google-services.json] are "
                  "missing or malformed)",
                  "ERROR: Failed to load default options when attempting to "
                  "populate missing fields",
                  "ERROR: App ID, API key, and Project ID must be specified "
                  "in App options."));
  EXPECT_FALSE(FileExists(HeartbeatFilePath("." + name)));
}

TEST(AppRegistryTest, MissingRequiredOptionsComeFromTheDefaultFile) {
  TempWorkingDirectory directory;
  ASSERT_TRUE(WriteWholeFile("google-services-desktop.json", R"({
    "project_info": {"project_number": "99", "project_id": "from-file",
                     "firebase_url": "https://from-file.example",
                     "storage_bucket": "from-file.bucket"},
    "client": [{"client_info": {"mobilesdk_app_id": "1:99:android:f",
                                "android_client_info":
                                    {"package_name": "com.from.file"}},
                "api_key": [{"current_key": "file-key-0123456789"}]}]})"));
  AppOptions options;
  options.app_id = "1:1:android:own";
  const std::string name = Name("filled");
  App* app = Create(options, name);
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->options().app_id, "1:1:android:own");
  EXPECT_EQ(app->options().api_key, "file-key-0123456789");
  EXPECT_EQ(app->options().project_id, "from-file");
  // Only the three required fields come from the file.
  EXPECT_EQ(app->options().database_url, "");
  EXPECT_EQ(app->options().package_name, "");
  EXPECT_EQ(app->options().storage_bucket, "");
}

// The size of one entry's node in a map keyed by names, as the registry
// keeps its apps (the mapped pointer's type does not change the size).
std::size_t NameMapNodeSize() {
  g_recorded_size = 0;
  g_recording_thread = ::GetCurrentThreadId();
  {
    std::map<std::string, std::unique_ptr<int>, std::less<>> map;
    map.emplace("a", nullptr);
  }
  g_recording_thread = 0;
  return g_recorded_size;
}

// Memory that runs out while the default app's entry is inserted leaves no
// trace of it: GetAllApps never hands out the app that was dropped.
TEST(AppRegistryTest, DefaultAppThatCouldNotBeEnteredIsNotListed) {
  ASSERT_EQ(App::GetInstance(kDefaultAppName), nullptr)
      << "runs before any test creates the default app";
  const std::vector<App*> before = GetAllApps();
  const std::size_t node_size = NameMapNodeSize();
  ASSERT_NE(node_size, 0u);
  FailNextAllocationOfSize(node_size);
  EXPECT_THROW(App::Create(CompleteOptions(), kDefaultAppName), std::bad_alloc);
  FailNextAllocationOfSize(0);
  EXPECT_EQ(App::GetInstance(kDefaultAppName), nullptr);
  EXPECT_EQ(GetAllApps(), before);
}

TEST(AppRegistryTest, DefaultAppIsListedLast) {
  const std::string a = Name("a");
  const std::string b = Name("b");
  AppOptions options = CompleteOptions();
  // A package name of this process's own keeps the default app's heartbeat
  // file apart from other processes'.
  options.package_name = "velmo.hbreg" + test::RunToken();
  ASSERT_NE(Create(options, b), nullptr);
  App* default_app = Create(options, kDefaultAppName);
  ASSERT_NE(default_app, nullptr);
  ASSERT_NE(Create(options, a), nullptr);

  const std::vector<std::string> names = NamesOf(App::GetApps());
  EXPECT_THAT(Filtered(names, {a, b, kDefaultAppName}),
              ElementsAre(a, b, kDefaultAppName));
  EXPECT_EQ(names.back(), kDefaultAppName);
  EXPECT_EQ(App::GetApps(), GetAllApps());
  EXPECT_EQ(App::GetInstance(kDefaultAppName), default_app);
  // Every other app in byte-wise order of names.
  std::vector<std::string> others(names.begin(), names.end() - 1);
  EXPECT_TRUE(std::is_sorted(others.begin(), others.end()));
}

TEST(AppRegistryTest, LookUpIsExact) {
  const std::string name = Name("case");
  App* app = Create(CompleteOptions(), name);
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(App::GetInstance(name), app);
  EXPECT_EQ(FindAppByName(name), app);
  std::string upper = name;
  upper[0] = 'C';
  EXPECT_EQ(App::GetInstance(upper), nullptr);
  EXPECT_EQ(App::GetInstance(name.substr(0, name.size() - 1)), nullptr);
  EXPECT_EQ(App::GetInstance(name + " "), nullptr);
  EXPECT_EQ(FindAppLoggerByName(upper), nullptr);
}

TEST(AppRegistryTest, HeartbeatIdIsPackageNameFullStopAppName) {
  struct Case {
    std::string package_name;
    std::string name;
    std::string file_name;
  };
  const std::string pid = test::RunToken();
  const Case cases[] = {
      {"com.velmo.p" + pid, "n" + pid,
       "heartbeats-comvelmop" + pid + "n" + pid},
      {"", "dot" + pid, "heartbeats-dot" + pid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppOptions options = CompleteOptions();
    options.package_name = c.package_name;
    const std::wstring expected_path =
        HeartbeatFilePath(c.package_name + "." + c.name);
    ASSERT_NE(expected_path.find(
                  std::wstring(c.file_name.begin(), c.file_name.end())),
              std::wstring::npos);
    RemovePath(expected_path);
    ASSERT_NE(Create(options, c.name), nullptr);
    // Created on this thread before Create returns.
    EXPECT_TRUE(FileExists(expected_path));

    // Today's heartbeat under the user agent, written by the app's worker.
    const std::string today = heartbeat::DateProviderImpl().CurrentDate();
    HeartbeatRecord record;
    EXPECT_TRUE(WaitUntil([&] {
      std::string contents;
      return ReadWholeFile(expected_path, &contents) &&
             heartbeat::ReadHeartbeatLog(
                 reinterpret_cast<const std::uint8_t*>(contents.data()),
                 contents.size(), &record) &&
             !record.last_date.empty();
    }));
    EXPECT_EQ(record.last_date, today);
    ASSERT_EQ(record.agents.count(GetUserAgent()), 1u);
    EXPECT_THAT(record.agents.at(GetUserAgent()), ElementsAre(today));
  }
  EXPECT_THAT(GetUserAgent(), HasSubstr("fire-cpp/12.7.0 fire-cpp-arch/x86_64 "
                                        "fire-cpp-buildsrc/github_action_built "
                                        "fire-cpp-os/windows fire-cpp-stl/MD"));
}

TEST(AppRegistryTest, DebugLinesAreSilentAtTheDefaultThreshold) {
  ASSERT_EQ(GetGlobalLogLevel(), kLogLevelInfo);
  const std::string name = Name("quiet");
  test::ScopedLogCapture log;
  ASSERT_NE(Create(CompleteOptions(), name), nullptr);
  EXPECT_THAT(log.lines(), IsEmpty());
  ASSERT_NE(App::Create(CompleteOptions(), name), nullptr);
  EXPECT_THAT(log.lines(),
              ElementsAre("ERROR: App " + name +
                          " already created, options will not be applied."));
}

class DebugThresholdTest : public ::testing::Test {
 protected:
  void SetUp() override { SetGlobalLogLevel(kLogLevelDebug); }
  void TearDown() override { SetGlobalLogLevel(kLogLevelInfo); }
};

TEST_F(DebugThresholdTest, DebugLinesShowAtMostTheKeysLastFourCharacters) {
  struct Case {
    const char* tag;
    std::string api_key;
    std::string shown;
  };
  const Case cases[] = {
      {"real", "AIzaSyVelmoTestKey-0123456789abcdefwxyz", "...wxyz"},
      {"nine", "NINE-6789", "...6789"},
      {"eight", "EIGHT678", "..."},
      {"four", "abcd", "..."},
      {"one", "k", "..."},
      {"utf8", "key-\xe2\x82\xac\xe2\x82\xac-\xc3\xa9\xc3\xa9",
       "...\xe2\x82\xac-\xc3\xa9\xc3\xa9"},
      {"utf8-short", "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac", "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    AppOptions options = CompleteOptions();
    options.api_key = c.api_key;
    const std::string name = Name(std::string("key-") + c.tag);
    test::ScopedLogCapture log;
    App* app = Create(options, name);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->options().api_key, c.api_key);
    EXPECT_THAT(
        log.lines(),
        ElementsAre("DEBUG: Creating Firebase App " + name +
                        " for Firebase C++ SDK 12.7.0",
                    "DEBUG: Validating semaphore creation.",
                    "DEBUG: Added app name=" + name + ": options, api_key=" +
                        c.shown + ", app_id=" + options.app_id +
                        ", database_url=" + options.database_url +
                        ", messaging_sender_id=" + options.messaging_sender_id +
                        ", storage_bucket=" + options.storage_bucket +
                        ", project_id=" + options.project_id + " (0x" +
                        Hex8(app) + ")"));
    if (c.api_key.size() > 4) {
      for (const std::string& line : log.lines()) {
        EXPECT_THAT(line, Not(HasSubstr(c.api_key)));
      }
    }
  }
}

TEST(AppRegistryTest, EachAppHasItsLoggerNotifierAndCallbackReference) {
  const std::string name = Name("parts");
  const int references = callback::CallbackModuleReferenceCount();
  App* app = Create(CompleteOptions(), name);
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(callback::CallbackModuleReferenceCount(), references + 1);
  EXPECT_NE(callback::GetCallbackDispatcher(), nullptr);
  EXPECT_NE(CleanupNotifier::FindByOwner(app), nullptr);

  Logger* logger = FindAppLoggerByName(name);
  ASSERT_NE(logger, nullptr);
  EXPECT_EQ(logger->GetLevel(), kLogLevelVerbose);
  test::ScopedLogCapture log;
  logger->LogError("through %s logger", "the app's");
  logger->LogDebug("dropped at the global threshold");
  EXPECT_THAT(log.lines(), ElementsAre("ERROR: through the app's logger"));
}

// Threads create the same names at once. Each one starts while the test holds
// the registry lock, so that they queue on it and pass the existence check
// of App::Create together; then every creation of a name must end with the
// one registered app or with the "!existing_app" assert (recorded here by
// the capturing sink instead of ending the process), never by replacing an
// app that its creator already holds.
TEST(AppRegistryTest, OverlappingCreationsOfOneNameKeepTheFirstApp) {
  constexpr int kNames = 10;
  constexpr int kThreads = 6;
  test::ScopedLogCapture log;
  int refused = 0;
  int found_existing = 0;
  for (int n = 0; n < kNames; ++n) {
    const std::string name = Name("overlap" + std::to_string(n));
    SCOPED_TRACE(name);
    App* results[kThreads] = {};
    std::vector<std::thread> threads;
    {
      MutexLock hold(RegistryMutex());
      std::atomic<int> started{0};
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
          ++started;
          results[t] = App::Create(CompleteOptions(), name);
        });
      }
      ASSERT_TRUE(WaitUntil([&] { return started.load() == kThreads; }));
    }
    for (std::thread& thread : threads) thread.join();
    g_heartbeat_ids.push_back("." + name);

    App* const registered = App::GetInstance(name);
    ASSERT_NE(registered, nullptr);
    for (App* result : results) {
      if (result == nullptr) {
        ++refused;
      } else {
        EXPECT_EQ(result, registered);
      }
    }
    EXPECT_EQ(registered->options().api_key, CompleteOptions().api_key);
  }
  const std::string assert_line = "ASSERT: !existing_app";
  const std::vector<std::string> lines = log.lines();
  for (const std::string& line : lines) {
    if (line == assert_line) continue;
    EXPECT_THAT(line, AllOf(StartsWith("ERROR: App "),
                            HasSubstr(" already created, options will not be "
                                      "applied.")));
    ++found_existing;
  }
  // Every creation but the first of each name reported itself once.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), assert_line), refused);
  EXPECT_EQ(refused + found_existing, kNames * (kThreads - 1));
  // Otherwise no two creations overlapped and AddApp's check went untried.
  EXPECT_GT(refused, 0);
  std::printf("%d of %d later creations met the registered app in AddApp\n",
              refused, kNames * (kThreads - 1));
}

TEST(AppRegistryTest, AppKeepsItsOwnCopyOfTheOptions) {
  AppOptions options = CompleteOptions();
  options.client_id = "client";
  options.tracking_id = "tracking";
  const std::string name = Name("copy");
  App* app = Create(options, name);
  ASSERT_NE(app, nullptr);
  options.api_key = "changed";
  EXPECT_EQ(app->options().api_key, CompleteOptions().api_key);
  EXPECT_EQ(app->options().client_id, "client");
  EXPECT_EQ(app->options().tracking_id, "tracking");
}

}  // namespace
}  // namespace firebase

// Every allocation of this executable, so that a test can make one fail. The
// library's operator delete frees what this returns.
void* operator new(std::size_t size) {
  const DWORD thread = ::GetCurrentThreadId();
  if (size != 0 && size == firebase::g_failing_size.load() &&
      thread == firebase::g_failing_thread.load()) {
    firebase::g_failing_size = 0;
    throw std::bad_alloc();
  }
  if (thread == firebase::g_recording_thread.load()) {
    firebase::g_recorded_size = size;
  }
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new firebase::RegistryEnvironment);
  return RUN_ALL_TESTS();
}
