/*
 * Tests how Firebase options get from JSON into an AppOptions record, and what is logged on the
 * way. The tests climb through the layers: ReadJsonConfig on a text, ReadConfigFile on a path,
 * LoadDefaultConfig on the two default file names, and FillRequiredFromDefaults, which takes the
 * missing required fields from those files. Expectations are mostly a return value, a record
 * compared through Describe, and the exact captured log lines in order. ConfigFileTest gives the
 * file tests a temporary working directory and a running log capture, so relative names such as
 * "google-services.json" resolve there.
 */
#include "app_runtime/config/google_services_config.h"

#include <windows.h>

#include <string>
#include <vector>

#include "app_runtime/config/google_services_reader.h"
#include "app_runtime/testing/config_test_support.h"
#include "app_runtime/testing/log_capture.h"
#include "base/win32_handles.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/file_contents.h"
#include "testing/temp_folder.h"

namespace firebase {
namespace {

using test::AllOld;
using test::CompleteOptions;
using test::Describe;
using test::ExpectedRead;
using test::GoogleServicesTestdataDir;
using test::kCompleteConfig;
using test::LoadExpectedReads;
using test::Options;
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

// Whole captured lines, level prefix included. They are matched exactly and in order, so a change
// of wording or of the order database URL, storage bucket, project ID, API key, app ID breaks the
// tests.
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
// The parser's own message stands between these two parts, so tests either join all three or match
// only the start.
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

// What ReadJsonConfig logs for each outcome of the reader: the outcome's
// line, then a warning for each checked field that is still empty, in the
// record as the read left it (ReadGoogleServicesText's own results are
// google_services_reader_test's).
struct LogCase {
  const char* name;
  std::string text;
  // The record before the read. Values set here survive when the text lacks their key, which also
  // silences the warning for that field.
  AppOptions initial;
  // Expected return value. A field that is still empty costs only a warning; false goes with a
  // text that can't be parsed, a missing project_info or a missing client.
  bool ok;
  // Exact log lines; ignored when parse_error_fragment is set.
  std::vector<std::string> log;
  // When set, the one log line is the parse failure and contains this text.
  const char* parse_error_fragment = nullptr;
};

std::vector<LogCase> LogCases() {
  // Entries that stop after the log list leave parse_error_fragment null and so are matched line
  // by line. In "empty values are assigned and warned about" both project_id and package_name end
  // up empty, but only the project ID is among the checked fields, so one warning is expected. In
  // "no project_info" the client does carry an app ID and a key, yet all five warnings appear
  // because it is not read.
  return {
      {"complete", kCompleteConfig, {}, true, {}},
      {"two clients, no URL and no bucket",
       R"({"project_info": {"project_id": "p"},
           "client": [
             {"client_info": {"mobilesdk_app_id": "first-app",
                              "android_client_info": {"package_name": "first"}},
              "api_key": [{"current_key": "first-key"}]},
             {"client_info": {"mobilesdk_app_id": "second-app",
                              "android_client_info": {"package_name": "second"}},
              "api_key": [{"current_key": "second-key"}]}]})",
       {},
       true,
       {kWarnDatabaseUrl, kWarnStorageBucket}},
      {"no mobilesdk_app_id reads with a warning",
       R"({"project_info": {"project_id": "p", "firebase_url": "u",
                            "storage_bucket": "b"},
           "client": [{"client_info": {"android_client_info":
                                           {"package_name": "k"}},
                       "api_key": [{"current_key": "key"}]}]})",
       {},
       true,
       {kWarnAppId}},
      {"no project_info: clients are not read",
       R"({"client": [{"client_info": {"mobilesdk_app_id": "a",
                          "android_client_info": {"package_name": "k"}},
                       "api_key": [{"current_key": "key"}]}]})",
       {},
       false,
       {kNoProjectInfo, kWarnDatabaseUrl, kWarnStorageBucket, kWarnProjectId,
        kWarnApiKey, kWarnAppId}},
      {"empty client list keeps project values",
       R"({"project_info": {"project_number": "9", "project_id": "p",
                            "firebase_url": "u", "storage_bucket": "b"},
           "client": []})",
       {},
       false,
       {kNoClient, kWarnApiKey, kWarnAppId}},
      {"fields set before the read count",
       R"({"project_info": {"project_id": "new-project"},
           "client": [{"client_info": {"android_client_info":
                                           {"package_name": "new-package"}}}]})",
       AllOld(),
       true,
       {}},
      {"empty values are assigned and warned about",
       R"({"project_info": {"project_id": ""},
           "client": [{"client_info": {"android_client_info":
                                           {"package_name": ""}}}]})",
       AllOld(),
       true,
       {kWarnProjectId}},
      {"number where a string belongs",
       R"({"project_info": {"project_id": 5}})",
       {},
       false,
       {},
       "string constant"},
      {"truncated",
       R"({"project_info": {"project_id": "p")",
       AllOld(),
       false,
       {},
       "error"},
      {"empty text", "", {}, false, {}, "empty"},
  };
}

TEST(ReadJsonConfigTest, LogsTheOutcomeAndTheFieldsStillEmpty) {
  for (const LogCase& c : LogCases()) {
    SCOPED_TRACE(c.name);
    test::ScopedLogCapture log;
    AppOptions options = c.initial;
    std::string parser_error;
    AppOptions read = c.initial;
    // A direct call to the reader, from the same initial record, supplies the expected record and
    // the parser's message. It runs inside the capture, so a line logged by the reader itself
    // would break the exact match below.
    ReadGoogleServicesText(c.text.c_str(), &read, &parser_error);
    EXPECT_EQ(ReadJsonConfig(c.text.c_str(), &options), c.ok);
    // The record is the reader's.
    EXPECT_EQ(Describe(options), Describe(read));
    if (c.parse_error_fragment != nullptr) {
      // The fragment pins the parser's wording only loosely; the next check then requires
      // ReadJsonConfig to pass that same message on in full, as its single log line.
      EXPECT_THAT(parser_error, HasSubstr(c.parse_error_fragment));
      EXPECT_THAT(log.lines(), ElementsAre(std::string(kParseErrorStart) +
                                           parser_error + kParseErrorEnd));
    } else {
      EXPECT_THAT(log.lines(), ElementsAreArray(c.log));
    }
  }
}

TEST(ReadJsonConfigTest, IntegrityCheckFailureIsLogged) {
  // One client more than the verifier's table limit allows beside the root
  // (google_services_reader_test has the limit itself).
  std::string text = "{\"client\": [{}";
  // Starts at 1 because the opening text already holds one client: 999,999 more make 1,000,000,
  // and the root object makes 1,000,001 tables.
  for (int i = 1; i < 1000000; ++i) text += ",{}";
  text += "]}";
  test::ScopedLogCapture log;
  AppOptions options = AllOld();
  EXPECT_FALSE(ReadJsonConfig(text.c_str(), &options));
  // A text refused by the integrity check leaves the record as it was.
  EXPECT_EQ(Describe(options), Describe(AllOld()));
  EXPECT_THAT(log.lines(),
              ElementsAre("ERROR: Failed to parse Firebase config: integrity "
                          "check failed. Check the config string passed to "
                          "App::CreateFromJsonConfig()"));
}

// Wine gives the main thread a 1 MiB stack; the parser's own depth limit has
// to keep the deepest input far below that. Each input runs on a thread whose
// whole stack is kSmallStack.
DWORD WINAPI ReadOnSmallStack(void* parameter) {
  // The string is not copied and stays owned by the starting thread, so it must outlive this call.
  const auto* text = static_cast<const std::string*>(parameter);
  AppOptions options;
  // Becomes the thread's exit code, the only result the test gets back besides the log.
  return ReadJsonConfig(text->c_str(), &options) ? 1 : 0;
}

TEST(ReadJsonConfigTest, DeepestNestingFitsInASmallStack) {
  constexpr SIZE_T kSmallStack = 128 * 1024;
  // Seven containers are open at the end of this prefix, against one for the plain "x" prefix, so
  // the deep part is also tried below a longer path of keys.
  const std::string known_path =
      R"({"client": [{"services": {"ads_service": {"analytics_service": )"
      R"({"analytics_property": {"x": )";
  // The last two openers add two levels a step, so 5000 steps of them open 10,000 containers.
  const char* const openers[] = {"[", "{\"a\": ", "[{\"a\": ", "{\"a\": ["};
  for (const std::string& prefix : {std::string("{\"x\": "), known_path}) {
    for (const char* opener : openers) {
      // Even 63 steps must be refused, since the prefix counts as well: one object plus 63 arrays
      // is 64 open containers in the shallowest case. 5000 shows that far deeper input is stopped
      // by the limit too and does not use up the stack.
      for (int depth : {63, 64, 65, 5000}) {
        std::string text = prefix;
        for (int i = 0; i < depth; ++i) text += opener;
        SCOPED_TRACE(text.substr(0, 120));
        test::ScopedLogCapture log;
        // Without STACK_SIZE_PARAM_IS_A_RESERVATION the size would only be the part committed at
        // the start, and the thread could grow into the executable's larger default reservation,
        // which would defeat the test.
        base::UniqueKernelHandle thread(
            CreateThread(nullptr, kSmallStack, &ReadOnSmallStack, &text,
                         STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
        ASSERT_TRUE(thread);
        ASSERT_EQ(WaitForSingleObject(thread.get(), 60000), WAIT_OBJECT_0);
        // Neither of the thread's two return values, so the comparison with 0 can't pass on the
        // initial value.
        DWORD result = 2;
        ASSERT_TRUE(GetExitCodeThread(thread.get(), &result));
        EXPECT_EQ(result, 0u);
        // The texts are never closed and would fail to parse in any case; only the message shows
        // that the depth limit was what stopped them.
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
  // File names are appended directly, so the folder name has to end with a separator.
  const std::string dir = GoogleServicesTestdataDir();
  std::vector<ExpectedRead> reads;
  std::string error;
  ASSERT_TRUE(LoadExpectedReads(dir + "expected.json", &reads, &error))
      << error << "\nThe shared test data folder is expected at " << dir
      << " (shared/testdata beside the repository).";
  // A shortened list would otherwise pass unnoticed, because the loop would simply check fewer
  // files.
  ASSERT_EQ(reads.size(), 20u);
  for (const ExpectedRead& read : reads) {
    SCOPED_TRACE(read.file_name);
    const std::string path = dir + read.file_name;
    std::string contents;
    // The contents are not used further. This read tells an absent file from a wrong result, since
    // ReadConfigFile fails on a missing path without logging why.
    ASSERT_TRUE(ReadWholeFile(path, &contents)) << "missing " << path;
    test::ScopedLogCapture log;
    AppOptions options;
    EXPECT_EQ(ReadConfigFile(path.c_str(), &options), read.ok);
    EXPECT_EQ(Describe(options), Describe(read.options));
    // A failed read always says why at the error level; a good one never
    // logs an error.
    bool logged_error = false;
    for (const std::string& line : log.lines()) {
      // Searching backwards from position 0 can match only at the start of the line, so this is a
      // prefix test.
      logged_error |= line.rfind("ERROR: ", 0) == 0;
    }
    EXPECT_EQ(logged_error, !read.ok);
  }
}

// Shared setup for tests that touch files. Tests write their inputs under relative names, and some
// count on a default file being absent, so each needs a folder that starts without them.
class ConfigFileTest : public ::testing::Test {
 protected:
  TempWorkingDirectory directory_;
  // Declared after the directory and so destroyed before it. It captures from the start of the
  // test; a test that checks several reads separately calls Clear between them.
  test::ScopedLogCapture log_;
};

// A configuration padded with spaces to exactly `size` bytes.
std::string PaddedConfig(size_t size) {
  std::string text = kCompleteConfig;
  // `size` must be at least the length of kCompleteConfig, or the text would be cut instead of
  // padded. Trailing spaces mean nothing in JSON, so the record read stays the same.
  text.resize(size, ' ');
  return text;
}

// The limit is inclusive: 512000 bytes are read and 512001 are refused. Both files hold the same
// valid JSON, so size alone decides. The refusal leaves the record empty and logs nothing.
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
  // LoadDefaultConfig depends on this silence: with only the second default file present, a
  // successful load is expected to log nothing about the first (see
  // OnlyEmptyRequiredFieldsAreFilled).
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
    // The capture lasts for the whole test, so lines from the previous path would spoil the exact
    // match.
    log_.Clear();
    AppOptions options;
    EXPECT_FALSE(ReadConfigFile(path, &options));
    // The message repeats the path's bytes unchanged, invalid ones included.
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
  // The file was opened with share mode 0, so nothing else can open it until this handle is
  // closed; the read below would fail without this.
  file.reset();
  AppOptions options;
  // The same name in UTF-8. The emoji takes four bytes here and the surrogate pair D83D DE00 in
  // the wide name, so the conversion has to handle characters above U+FFFF.
  EXPECT_TRUE(ReadConfigFile(
      "config-\xC3\xA9-\xE6\x97\xA5\xE6\x9C\xAC-\xF0\x9F\x98\x80.json",
      &options));
  EXPECT_EQ(Describe(options), Describe(CompleteOptions()));
  EXPECT_THAT(log_.lines(), IsEmpty());
}

TEST_F(ConfigFileTest, TextEndsAtAnEmbeddedNul) {
  std::string text = kCompleteConfig;
  // The explicit length of 11 is needed because the constructor would otherwise stop at the
  // leading NUL and add nothing. The "{" behind it would make the parse fail if reading went on.
  text += std::string("\0{ not read", 11);
  ASSERT_TRUE(WriteWholeFile("embedded-zero.json", text));
  AppOptions options;
  EXPECT_TRUE(ReadConfigFile("embedded-zero.json", &options));
  EXPECT_EQ(Describe(options), Describe(CompleteOptions()));
  EXPECT_THAT(log_.lines(), IsEmpty());
}

// Unlike a missing file, an empty one is opened and its text reaches the parser, so the failure is
// logged. No field warnings follow a parse failure.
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
  // The tag shows which file a value came from: "mobile" gives the app ID "app-mobile". It is
  // inserted without escaping, so it must not contain quotes or backslashes.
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
  // Only the desktop file's parse error appears. The second file is complete and brings no
  // warnings, and the message that neither file loads is left out once one has served.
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
  // Package name, API key, app ID and project number come from the mobile file. Project ID and
  // database URL stay empty, where "rejected" and "rejected-db" would show up if the record were
  // not reset between the files.
  EXPECT_EQ(Describe(options),
            Describe(Options("p", "key", "app", "", "", "1", "", "")));

  // Drops the lines of the load above, since the next call reads both files again and logs them
  // anew.
  log_.Clear();
  AppOptions required;
  // Fails because the file that was accepted has no project ID. The API key and app ID are still
  // filled in, while the package name "p" and the number "1" are not, as they aren't required
  // fields.
  EXPECT_FALSE(FillRequiredFromDefaults(&required));
  EXPECT_EQ(Describe(required),
            Describe(Options("", "key", "app", "", "", "", "", "")));
  // The desktop file gets no warning for its project ID and database URL, which it did supply. The
  // load as a whole succeeded, so the only closing line is the one about required fields.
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
  // A failed load leaves the caller's record untouched.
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
  // With the three required fields set no file is needed; the empty database URL and storage
  // bucket neither trigger a load nor cause a warning.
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
  // The first line comes from the failed load, as in NeitherFileLoads; the other two are added by
  // FillRequiredFromDefaults.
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
  // The caller's "mine" wins over the file's "app-file"; only the two empty required fields take
  // the file's values.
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
  // The file itself loads, with just a warning for the API key, so no load error is logged. The
  // failure comes from the check after filling, and by then the app ID and project ID are already
  // in the record: false does not mean unchanged.
  EXPECT_FALSE(FillRequiredFromDefaults(&options));
  EXPECT_EQ(options.app_id, "a");
  EXPECT_EQ(options.project_id, "p");
  EXPECT_EQ(options.api_key, "");
  EXPECT_THAT(log_.lines(), ElementsAre(kWarnApiKey, kRequiredMissing));
}

}  // namespace
}  // namespace firebase
