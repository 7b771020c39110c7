#include "app_runtime/config/google_services_config.h"

#include <windows.h>

#include <string>
#include <vector>

#include "app_runtime/testing/config_test_support.h"
#include "app_runtime/testing/log_capture.h"
#include "base/win32_handles.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/file_contents.h"
#include "testing/temp_folder.h"

namespace firebase {
namespace {

using config_test::ExpectedRead;
using config_test::GoogleServicesTestdataDir;
using config_test::LoadExpectedReads;
using test::ReadWholeFile;
using test::TempWorkingDirectory;
using test::WriteWholeFile;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr char kWarnDatabaseUrl[] =
    "WARNING: Database URL not set in the Firebase config.";
constexpr char kWarnStorageBucket[] =
    "WARNING: Storage bucket not set in the Firebase config.";
constexpr char kWarnProjectId[] =
    "WARNING: Project ID not set in the Firebase config.";
constexpr char kWarnApiKey[] =
    "WARNING: API key not set in the Firebase config.";
constexpr char kWarnAppId[] = "WARNING: App ID not set in the Firebase config.";
constexpr char kNoProjectInfo[] =
    "ERROR: 'project_info' not found in Firebase config.";
constexpr char kNoClient[] =
    "ERROR: 'client' data (oauth client ID, API key etc.) not found in "
    "Firebase config.";
constexpr char kParseErrorStart[] = "ERROR: Failed to parse Firebase config: ";
constexpr char kParseErrorEnd[] =
    ". Check the config string passed to App::CreateFromJsonConfig()";
constexpr char kUnableToLoad[] =
    "ERROR: Unable to load Firebase app options "
    "([google-services-desktop.json, "
    "google-services.json] are missing or malformed)";
constexpr char kDefaultsNotLoadable[] =
    "ERROR: Failed to load default options when attempting to populate missing "
    "fields";
constexpr char kRequiredMissing[] =
    "ERROR: App ID, API key, and Project ID must be specified in App options.";

// Every member the schema names, with a second analytics property under
// ads_service that must not be taken for the tracking id.
constexpr char kCompleteConfig[] = R"({
  "project_info": {
    "project_number": "123456",
    "firebase_url": "https://proj.firebaseio.com",
    "project_id": "proj",
    "storage_bucket": "proj.appspot.com"
  },
  "client": [{
    "client_info": {
      "mobilesdk_app_id": "1:123456:android:abc",
      "android_client_info": {"package_name": "com.example.app"}
    },
    "oauth_client": [{
      "client_id": "oauth-id",
      "client_type": 1,
      "android_info": {"package_name": "com.example.app",
                       "certificate_hash": "0123abcd"}
    }],
    "api_key": [{"current_key": "key-1"}],
    "services": {
      "analytics_service": {"status": 2,
                            "analytics_property": {"tracking_id": "UA-1"}},
      "appinvite_service": {"status": 1},
      "ads_service": {"status": 2, "test_banner_ad_unit_id": "banner",
                      "test_interstitial_ad_unit_id": "interstitial",
                      "analytics_service": {"status": 1,
                          "analytics_property": {"tracking_id": "UA-ads"}}}
    }
  }],
  "configuration_version": "1"
})";

AppOptions CompleteOptions() {
  AppOptions options;
  options.package_name = "com.example.app";
  options.api_key = "key-1";
  options.app_id = "1:123456:android:abc";
  options.database_url = "https://proj.firebaseio.com";
  options.tracking_id = "UA-1";
  options.messaging_sender_id = "123456";
  options.storage_bucket = "proj.appspot.com";
  options.project_id = "proj";
  return options;
}

// All nine fields, labelled, so that a mismatch shows which field differs.
std::string Describe(const AppOptions& o) {
  return "package_name=" + o.package_name + "\napi_key=" + o.api_key +
         "\napp_id=" + o.app_id + "\nclient_id=" + o.client_id +
         "\ndatabase_url=" + o.database_url + "\ntracking_id=" + o.tracking_id +
         "\nmessaging_sender_id=" + o.messaging_sender_id +
         "\nstorage_bucket=" + o.storage_bucket +
         "\nproject_id=" + o.project_id;
}

AppOptions Options(const char* package_name, const char* api_key,
                   const char* app_id, const char* database_url,
                   const char* tracking_id, const char* messaging_sender_id,
                   const char* storage_bucket, const char* project_id) {
  AppOptions options;
  options.package_name = package_name;
  options.api_key = api_key;
  options.app_id = app_id;
  options.database_url = database_url;
  options.tracking_id = tracking_id;
  options.messaging_sender_id = messaging_sender_id;
  options.storage_bucket = storage_bucket;
  options.project_id = project_id;
  return options;
}

AppOptions AllOld() {
  AppOptions options =
      Options("old-package", "old-key", "old-app", "old-db", "old-tracking",
              "old-sender", "old-bucket", "old-project");
  options.client_id = "old-client";
  return options;
}

struct ReadCase {
  const char* name;
  std::string text;
  AppOptions initial;
  bool ok;
  AppOptions expected;
  // Exact log lines; ignored when parse_error_fragment is set.
  std::vector<std::string> log;
  // When set, the one log line is the parse failure and contains this text.
  const char* parse_error_fragment = nullptr;
};

std::vector<ReadCase> ReadCases() {
  const std::string deep(70, '[');
  return {
      {"complete", kCompleteConfig, {}, true, CompleteOptions(), {}},
      {"two qualifying clients give the first",
       R"({"project_info": {"project_id": "p"},
           "client": [
             {"client_info": {"mobilesdk_app_id": "first-app",
                              "android_client_info": {"package_name": "first"}},
              "api_key": [{"current_key": "first-key"}]},
             {"client_info": {"mobilesdk_app_id": "second-app",
                              "android_client_info": {"package_name": "second"}},
              "api_key": [{"current_key": "second-key"}],
              "services": {"analytics_service": {
                  "analytics_property": {"tracking_id": "UA-2"}}}}]})",
       {},
       true,
       Options("first", "first-key", "first-app", "", "", "", "", "p"),
       {kWarnDatabaseUrl, kWarnStorageBucket}},
      {"client without package name is passed over",
       R"({"project_info": {"project_id": "p"},
           "client": [
             {"client_info": {"mobilesdk_app_id": "skipped-app",
                              "android_client_info": {}},
              "api_key": [{"current_key": "skipped-key"}]},
             {"client_info": {"mobilesdk_app_id": "no-android-info"}},
             {"api_key": [{"current_key": "no-client-info"}]},
             {"client_info": {"mobilesdk_app_id": "chosen-app",
                              "android_client_info": {"package_name": "chosen"}},
              "api_key": [{"current_key": "chosen-key"}]}]})",
       {},
       true,
       Options("chosen", "chosen-key", "chosen-app", "", "", "", "", "p"),
       {kWarnDatabaseUrl, kWarnStorageBucket}},
      {"api key entry without current_key is passed over",
       R"({"project_info": {"project_id": "p", "firebase_url": "u",
                            "storage_bucket": "b"},
           "client": [{"client_info": {"mobilesdk_app_id": "a",
                          "android_client_info": {"package_name": "k"}},
                       "api_key": [{}, {"current_key": "second"},
                                   {"current_key": "third"}]}]})",
       {},
       true,
       Options("k", "second", "a", "u", "", "", "b", "p"),
       {}},
      {"no mobilesdk_app_id reads with a warning",
       R"({"project_info": {"project_id": "p", "firebase_url": "u",
                            "storage_bucket": "b"},
           "client": [{"client_info": {"android_client_info":
                                           {"package_name": "k"}},
                       "api_key": [{"current_key": "key"}]}]})",
       {},
       true,
       Options("k", "key", "", "u", "", "", "b", "p"),
       {kWarnAppId}},
      {"unknown members at every level are skipped",
       R"({"extra": {"deep": [1, 2.5, "x", true, null, {"a": []}]},
           "project_info": {"name": "n", "project_number": "123456",
             "firebase_url": "https://proj.firebaseio.com", "project_id": "proj",
             "storage_bucket": "proj.appspot.com", "other": [[]]},
           "client": [{
             "client_info": {"client_id": "x", "client_type": 1,
               "mobilesdk_app_id": "1:123456:android:abc",
               "android_client_info": {"package_name": "com.example.app",
                                       "certificate_hash": []}},
             "oauth_client": [{"client_id": "c", "client_type": 3,
                               "ios_info": {"bundle_id": "b"}}],
             "api_key": [{"current_key": "key-1", "note": "n"}],
             "services": {"cloud_messaging_service": {"apns_config": []},
               "analytics_service": {"status": 1,
                 "analytics_property": {"tracking_id": "UA-1", "x": {}}}},
             "admob_app_id": ""}],
           "ARTIFACT_VERSION": "1"})",
       {},
       true,
       CompleteOptions(),
       {}},
      {"no project_info: clients are not read",
       R"({"client": [{"client_info": {"mobilesdk_app_id": "a",
                          "android_client_info": {"package_name": "k"}},
                       "api_key": [{"current_key": "key"}]}]})",
       {},
       false,
       {},
       {kNoProjectInfo, kWarnDatabaseUrl, kWarnStorageBucket, kWarnProjectId,
        kWarnApiKey, kWarnAppId}},
      {"empty object",
       "{}",
       {},
       false,
       {},
       {kNoProjectInfo, kWarnDatabaseUrl, kWarnStorageBucket, kWarnProjectId,
        kWarnApiKey, kWarnAppId}},
      {"empty client list keeps project values",
       R"({"project_info": {"project_number": "9", "project_id": "p",
                            "firebase_url": "u", "storage_bucket": "b"},
           "client": []})",
       {},
       false,
       Options("", "", "", "u", "", "9", "b", "p"),
       {kNoClient, kWarnApiKey, kWarnAppId}},
      {"no client member",
       R"({"project_info": {"project_id": "p"}})",
       {},
       false,
       Options("", "", "", "", "", "", "", "p"),
       {kNoClient, kWarnDatabaseUrl, kWarnStorageBucket, kWarnApiKey,
        kWarnAppId}},
      {"absent members leave fields as they were",
       R"({"project_info": {"project_id": "new-project"},
           "client": [{"client_info": {"android_client_info":
                                           {"package_name": "new-package"}}}]})",
       AllOld(),
       true,
       [] {
         AppOptions o = AllOld();
         o.project_id = "new-project";
         o.package_name = "new-package";
         return o;
       }(),
       {}},
      {"empty values are assigned",
       R"({"project_info": {"project_id": ""},
           "client": [{"client_info": {"android_client_info":
                                           {"package_name": ""}}}]})",
       AllOld(),
       true,
       [] {
         AppOptions o = AllOld();
         o.project_id = "";
         o.package_name = "";
         return o;
       }(),
       {kWarnProjectId}},
      {"values end at the first NUL; escapes decode to UTF-8",
       R"({"project_info": {"project_id": "ab\u0000cd",
                            "firebase_url": "caf\u00e9 \ud83d\ude00",
                            "storage_bucket": "b"},
           "client": [{"client_info": {"mobilesdk_app_id": "a",
                          "android_client_info": {"package_name": "k"}},
                       "api_key": [{"current_key": "\u0000"}]}]})",
       {},
       true,
       Options("k", "", "a", "caf\xC3\xA9 \xF0\x9F\x98\x80", "", "", "b", "ab"),
       {kWarnApiKey}},
      {"trailing comma and unquoted names are accepted",
       R"({project_info: {project_id: "p",}, client: [{client_info:
           {android_client_info: {package_name: "k",},},},],})",
       {},
       true,
       Options("k", "", "", "", "", "", "", "p"),
       {kWarnDatabaseUrl, kWarnStorageBucket, kWarnApiKey, kWarnAppId}},
      {"null member counts as absent",
       R"({"project_info": null})",
       {},
       false,
       {},
       {kNoProjectInfo, kWarnDatabaseUrl, kWarnStorageBucket, kWarnProjectId,
        kWarnApiKey, kWarnAppId}},
      {"number where a string belongs",
       R"({"project_info": {"project_id": 5}})",
       {},
       false,
       {},
       {},
       "string constant"},
      {"array where a table belongs",
       R"({"project_info": []})",
       {},
       false,
       {},
       {},
       "error"},
      {"integer out of range",
       R"({"client": [{"oauth_client":
                                    [{"client_type": 99999999999}]}]})",
       {},
       false,
       {},
       {},
       "does not fit"},
      {"member set twice",
       R"({"project_info": {"project_id": "a", "project_id": "b"}})",
       {},
       false,
       {},
       {},
       "field set more than once"},
      {"invalid UTF-8 in a string",
       "{\"project_info\": {\"project_id\": \"a\xFF\xFE\"}}",
       {},
       false,
       {},
       {},
       "illegal UTF-8"},
      {"unpaired surrogate escape",
       R"({"project_info": {"project_id": "\ud800"}})",
       {},
       false,
       {},
       {},
       "surrogate"},
      {"empty text", "", {}, false, {}, {}, "empty"},
      {"comments only", "// one\n// two\n", {}, false, {}, {}, "empty"},
      {"truncated: the record is untouched",
       R"({"project_info": {"project_id": "p")",
       AllOld(),
       false,
       AllOld(),
       {},
       "error"},
      {"two objects", "{} {}", AllOld(), false, AllOld(), {}, "end of file"},
      {"schema declarations are not taken",
       "table T {} root_type T; {}",
       {},
       false,
       {},
       {},
       "table"},
      {"include directives are not taken",
       "include \"google_services.fbs\"; {}",
       {},
       false,
       {},
       {},
       "include"},
      {"nesting beyond the parser's limit",
       "{\"project_info\": {\"x\": " + deep,
       {},
       false,
       {},
       {},
       "maximum parsing depth"},
  };
}

TEST(ReadJsonConfigTest, ReadsAsConfigured) {
  for (const ReadCase& c : ReadCases()) {
    SCOPED_TRACE(c.name);
    ScopedLogCapture log;
    AppOptions options = c.initial;
    EXPECT_EQ(ReadJsonConfig(c.text.c_str(), &options), c.ok);
    EXPECT_EQ(Describe(options), Describe(c.expected));
    if (c.parse_error_fragment != nullptr) {
      EXPECT_THAT(log.lines(),
                  ElementsAre(AllOf(StartsWith(kParseErrorStart),
                                    HasSubstr(c.parse_error_fragment),
                                    EndsWith(kParseErrorEnd))));
    } else {
      EXPECT_THAT(log.lines(), ElementsAreArray(c.log));
    }
  }
}

TEST(ReadJsonConfigTest, NullTextIsAParseFailure) {
  ScopedLogCapture log;
  AppOptions options = AllOld();
  EXPECT_FALSE(ReadJsonConfig(nullptr, &options));
  EXPECT_EQ(Describe(options), Describe(AllOld()));
  EXPECT_THAT(log.lines(), ElementsAre(StartsWith(kParseErrorStart)));
}

// The verifier allows 1,000,000 tables. The schema nests tables six deep at
// most, and a file of at most kMaxConfigFileSize bytes holds far fewer
// tables (each takes at least "{}," in the text), so only a text passed to
// ReadJsonConfig directly can fail the integrity check: the root table and
// 999,999 clients verify, one client more does not.
TEST(ReadJsonConfigTest, MoreTablesThanTheVerifierAllowsFailTheIntegrityCheck) {
  struct Case {
    std::size_t clients;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {999999, {kNoProjectInfo}},
      {1000000,
       {"ERROR: Failed to parse Firebase config: integrity check failed. "
        "Check the config string passed to App::CreateFromJsonConfig()"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clients);
    std::string text = "{\"client\": [";
    text.reserve(text.size() + 3 * c.clients + 2);
    for (std::size_t i = 0; i < c.clients; ++i) text += i == 0 ? "{}" : ",{}";
    text += "]}";
    ScopedLogCapture log;
    AppOptions options = AllOld();
    EXPECT_FALSE(ReadJsonConfig(text.c_str(), &options));
    EXPECT_EQ(Describe(options), Describe(AllOld()));
    EXPECT_THAT(log.lines(), ElementsAreArray(c.log));
  }
}

// Wine gives the main thread a 1 MiB stack; the parser's own depth limit has
// to keep the deepest input far below that. Each input runs on a thread whose
// whole stack is kSmallStack.
DWORD WINAPI ReadOnSmallStack(void* parameter) {
  const auto* text = static_cast<const std::string*>(parameter);
  AppOptions options;
  return ReadJsonConfig(text->c_str(), &options) ? 1 : 0;
}

TEST(ReadJsonConfigTest, DeepestNestingFitsInASmallStack) {
  constexpr SIZE_T kSmallStack = 128 * 1024;
  const std::string known_path =
      R"({"client": [{"services": {"ads_service": {"analytics_service": )"
      R"({"analytics_property": {"x": )";
  const char* const openers[] = {"[", "{\"a\": ", "[{\"a\": ", "{\"a\": ["};
  for (const std::string& prefix : {std::string("{\"x\": "), known_path}) {
    for (const char* opener : openers) {
      for (int depth : {63, 64, 65, 5000}) {
        std::string text = prefix;
        for (int i = 0; i < depth; ++i) text += opener;
        SCOPED_TRACE(text.substr(0, 120));
        ScopedLogCapture log;
        base::UniqueKernelHandle thread(
            CreateThread(nullptr, kSmallStack, &ReadOnSmallStack, &text,
                         STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
        ASSERT_TRUE(thread);
        ASSERT_EQ(WaitForSingleObject(thread.get(), 60000), WAIT_OBJECT_0);
        DWORD result = 2;
        ASSERT_TRUE(GetExitCodeThread(thread.get(), &result));
        EXPECT_EQ(result, 0u);
        EXPECT_THAT(log.lines(),
                    ElementsAre(AllOf(StartsWith(kParseErrorStart),
                                      HasSubstr("maximum parsing depth"))));
      }
    }
  }
}

// The twenty real files of the shared test data, read through the file
// reader, against expected.json.
TEST(ReadConfigFileTest, RealFilesReadAsExpected) {
  const std::string dir = GoogleServicesTestdataDir();
  std::vector<ExpectedRead> reads;
  std::string error;
  ASSERT_TRUE(LoadExpectedReads(dir + "expected.json", &reads, &error))
      << error << "\nThe shared test data folder is expected at " << dir
      << " (shared/testdata beside the repository).";
  ASSERT_EQ(reads.size(), 20u);
  for (const ExpectedRead& read : reads) {
    SCOPED_TRACE(read.file_name);
    const std::string path = dir + read.file_name;
    std::string contents;
    ASSERT_TRUE(ReadWholeFile(path, &contents)) << "missing " << path;
    ScopedLogCapture log;
    AppOptions options;
    EXPECT_EQ(ReadConfigFile(path.c_str(), &options), read.ok);
    EXPECT_EQ(Describe(options), Describe(read.options));
    // A failed read always says why at the error level; a good one never
    // logs an error.
    bool logged_error = false;
    for (const std::string& line : log.lines()) {
      logged_error |= line.rfind("ERROR: ", 0) == 0;
    }
    EXPECT_EQ(logged_error, !read.ok);
  }
}

class ConfigFileTest : public ::testing::Test {
 protected:
  TempWorkingDirectory directory_;
  ScopedLogCapture log_;
};

// A configuration padded with spaces to exactly `size` bytes.
std::string PaddedConfig(size_t size) {
  std::string text = kCompleteConfig;
  text.resize(size, ' ');
  return text;
}

TEST_F(ConfigFileTest, SizeLimitIs512000Bytes) {
  ASSERT_TRUE(WriteWholeFile("limit.json", PaddedConfig(512000)));
  ASSERT_TRUE(WriteWholeFile("over.json", PaddedConfig(512001)));
  AppOptions options;
  EXPECT_TRUE(ReadConfigFile("limit.json", &options));
  EXPECT_EQ(Describe(options), Describe(CompleteOptions()));
  AppOptions refused;
  EXPECT_FALSE(ReadConfigFile("over.json", &refused));
  EXPECT_EQ(Describe(refused), Describe(AppOptions()));
  EXPECT_THAT(log_.lines(), IsEmpty());
}

TEST_F(ConfigFileTest, UnreadablePathsFailWithoutAMessage) {
  ASSERT_TRUE(CreateDirectoryW(L"directory.json", nullptr));
  for (const char* path : {"missing.json", "directory.json", ""}) {
    SCOPED_TRACE(path);
    AppOptions options;
    EXPECT_FALSE(ReadConfigFile(path, &options));
  }
  EXPECT_THAT(log_.lines(), IsEmpty());
}

TEST_F(ConfigFileTest, InvalidUtf8PathIsRefused) {
  const char* const paths[] = {
      "bad\xFF.json",              // byte that never occurs in UTF-8
      "bad\xC0\xAF.json",          // overlong "/"
      "bad\xED\xA0\x80.json",      // encoded surrogate
      "bad\xF4\x90\x80\x80.json",  // above U+10FFFF
      "bad\xE2\x82",               // truncated sequence
  };
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    log_.Clear();
    AppOptions options;
    EXPECT_FALSE(ReadConfigFile(path, &options));
    EXPECT_THAT(log_.lines(),
                ElementsAre("ERROR: Can't convert path '" + std::string(path) +
                            "' to UTF-16: bad conversion"));
  }
}

TEST_F(ConfigFileTest, NonAsciiPathIsConverted) {
  // "config-é-日本-😀.json" in UTF-16, written through the wide API.
  const wchar_t wide_name[] = L"config-\u00E9-\u65E5\u672C-\U0001F600.json";
  base::UniqueFileHandle file(CreateFileW(wide_name, GENERIC_WRITE, 0, nullptr,
                                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                          nullptr));
  ASSERT_TRUE(file);
  const std::string text = kCompleteConfig;
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file.get(), text.data(),
                        static_cast<DWORD>(text.size()), &written, nullptr));
  file.reset();
  AppOptions options;
  EXPECT_TRUE(ReadConfigFile(
      "config-\xC3\xA9-\xE6\x97\xA5\xE6\x9C\xAC-\xF0\x9F\x98\x80.json",
      &options));
  EXPECT_EQ(Describe(options), Describe(CompleteOptions()));
  EXPECT_THAT(log_.lines(), IsEmpty());
}

TEST_F(ConfigFileTest, TextEndsAtAnEmbeddedNul) {
  std::string text = kCompleteConfig;
  text += std::string("\0{ not read", 11);
  ASSERT_TRUE(WriteWholeFile("embedded-zero.json", text));
  AppOptions options;
  EXPECT_TRUE(ReadConfigFile("embedded-zero.json", &options));
  EXPECT_EQ(Describe(options), Describe(CompleteOptions()));
  EXPECT_THAT(log_.lines(), IsEmpty());
}

TEST_F(ConfigFileTest, EmptyFileIsAParseFailure) {
  ASSERT_TRUE(WriteWholeFile("empty.json", ""));
  AppOptions options;
  EXPECT_FALSE(ReadConfigFile("empty.json", &options));
  EXPECT_THAT(log_.lines(), ElementsAre(StartsWith(kParseErrorStart)));
}

constexpr char kDesktopName[] = "google-services-desktop.json";
constexpr char kMobileName[] = "google-services.json";

// A configuration whose required values all carry `tag`.
std::string TaggedConfig(const std::string& tag) {
  return R"({"project_info": {"project_id": "project-)" + tag +
         R"(", "firebase_url": "db-)" + tag +
         R"(", "storage_bucket": "bucket-)" + tag +
         R"(", "project_number": "sender-)" + tag +
         R"("}, "client": [{"client_info": {"mobilesdk_app_id": "app-)" + tag +
         R"(", "android_client_info": {"package_name": "package-)" + tag +
         R"("}}, "api_key": [{"current_key": "key-)" + tag + R"("}]}]})";
}

TEST_F(ConfigFileTest, DesktopFileComesFirst) {
  ASSERT_TRUE(WriteWholeFile(kDesktopName, TaggedConfig("desktop")));
  // Reading this one would log a parse error.
  ASSERT_TRUE(WriteWholeFile(kMobileName, "not json"));
  AppOptions options;
  EXPECT_TRUE(LoadDefaultConfig(&options));
  EXPECT_EQ(options.app_id, "app-desktop");
  EXPECT_EQ(options.database_url, "db-desktop");
  EXPECT_THAT(log_.lines(), IsEmpty());
}

TEST_F(ConfigFileTest, SecondFileServesWhenTheFirstIsMalformed) {
  ASSERT_TRUE(WriteWholeFile(kDesktopName, "{"));
  ASSERT_TRUE(WriteWholeFile(kMobileName, TaggedConfig("mobile")));
  AppOptions options;
  EXPECT_TRUE(LoadDefaultConfig(&options));
  EXPECT_EQ(options.app_id, "app-mobile");
  EXPECT_THAT(log_.lines(), ElementsAre(StartsWith(kParseErrorStart)));
}

TEST_F(ConfigFileTest, RejectedFileLeavesNoValuesBehind) {
  // The desktop file has a project but no usable client, so it is rejected;
  // its project id must not end up beside the other file's app id.
  ASSERT_TRUE(WriteWholeFile(kDesktopName,
                             R"({"project_info": {"project_id": "rejected",
                                          "firebase_url": "rejected-db"}})"));
  ASSERT_TRUE(
      WriteWholeFile(kMobileName, R"({"project_info": {"project_number": "1"},
                       "client": [{"client_info": {"mobilesdk_app_id": "app",
                           "android_client_info": {"package_name": "p"}},
                         "api_key": [{"current_key": "key"}]}]})"));
  AppOptions options;
  EXPECT_TRUE(LoadDefaultConfig(&options));
  EXPECT_EQ(Describe(options),
            Describe(Options("p", "key", "app", "", "", "1", "", "")));

  log_.Clear();
  AppOptions required;
  EXPECT_FALSE(FillRequiredFromDefaults(&required));
  EXPECT_EQ(Describe(required),
            Describe(Options("", "key", "app", "", "", "", "", "")));
  EXPECT_THAT(log_.lines(),
              ElementsAre(kNoClient, kWarnStorageBucket, kWarnApiKey,
                          kWarnAppId,  // the rejected desktop file
                          kWarnDatabaseUrl, kWarnStorageBucket,
                          kWarnProjectId,  // the file that was read
                          kRequiredMissing));
}

TEST_F(ConfigFileTest, NeitherFileLoads) {
  AppOptions options = AllOld();
  EXPECT_FALSE(LoadDefaultConfig(&options));
  EXPECT_EQ(Describe(options), Describe(AllOld()));
  EXPECT_THAT(log_.lines(), ElementsAre(kUnableToLoad));
}

TEST_F(ConfigFileTest, CompleteOptionsReadNoFile) {
  // Both files would log if they were read.
  ASSERT_TRUE(WriteWholeFile(kDesktopName, "{"));
  ASSERT_TRUE(WriteWholeFile(kMobileName, "{"));
  AppOptions options;
  options.app_id = "a";
  options.api_key = "k";
  options.project_id = "p";
  EXPECT_TRUE(FillRequiredFromDefaults(&options));
  AppOptions expected;
  expected.app_id = "a";
  expected.api_key = "k";
  expected.project_id = "p";
  EXPECT_EQ(Describe(options), Describe(expected));
  EXPECT_THAT(log_.lines(), IsEmpty());
}

TEST_F(ConfigFileTest, MissingRequiredFieldWithoutFiles) {
  AppOptions options;
  options.app_id = "a";
  options.project_id = "p";
  EXPECT_FALSE(FillRequiredFromDefaults(&options));
  EXPECT_THAT(log_.lines(), ElementsAre(kUnableToLoad, kDefaultsNotLoadable,
                                        kRequiredMissing));
}

TEST_F(ConfigFileTest, OnlyEmptyRequiredFieldsAreFilled) {
  ASSERT_TRUE(WriteWholeFile(kMobileName, TaggedConfig("file")));
  AppOptions options;
  options.app_id = "mine";
  options.client_id = "client";
  EXPECT_TRUE(FillRequiredFromDefaults(&options));
  // database_url, package_name and the others stay empty although the file
  // has them.
  AppOptions expected;
  expected.app_id = "mine";
  expected.api_key = "key-file";
  expected.project_id = "project-file";
  expected.client_id = "client";
  EXPECT_EQ(Describe(options), Describe(expected));
  EXPECT_THAT(log_.lines(), IsEmpty());
}

TEST_F(ConfigFileTest, DefaultsThatLackARequiredField) {
  ASSERT_TRUE(WriteWholeFile(
      kMobileName, R"({"project_info": {"project_id": "p", "firebase_url": "u",
                                        "storage_bucket": "b"},
                       "client": [{"client_info": {"mobilesdk_app_id": "a",
                           "android_client_info": {"package_name": "k"}}}]})"));
  AppOptions options;
  EXPECT_FALSE(FillRequiredFromDefaults(&options));
  EXPECT_EQ(options.app_id, "a");
  EXPECT_EQ(options.project_id, "p");
  EXPECT_EQ(options.api_key, "");
  EXPECT_THAT(log_.lines(), ElementsAre(kWarnApiKey, kRequiredMissing));
}

}  // namespace
}  // namespace firebase
