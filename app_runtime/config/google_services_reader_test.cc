/*
 * Runs ReadGoogleServicesText over small texts written in place, over two very large generated
 * ones and over real files from the shared test data. The small texts sit in the table that
 * ReadCases builds, and one loop walks it, comparing the result, the record and the error text row
 * by row. Records are compared through Describe, and several rows start from AllOld so that an
 * unwanted write or a cleared field shows up. The error text starts from a known word where the
 * reader must leave it alone.
 */
#include "app_runtime/config/google_services_reader.h"

#include <cstddef>
#include <string>
#include <vector>

#include "app_runtime/testing/config_test_support.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/file_contents.h"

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
using ::testing::HasSubstr;

// Preset for the error text. Finding it unchanged proves that the reader wrote nothing, which an
// empty preset could not tell apart from an assigned empty text.
constexpr char kUntouched[] = "untouched";

// One row: `text` and `initial` go in, `result` and `expected` must come out. The last member has
// a default, so rows for results other than kTextNotParsed stop after `expected`, and its null
// also tells the loop to expect an untouched error text.
struct ReadCase {
  const char* name;
  std::string text;
  AppOptions initial;
  ConfigReadResult result;
  AppOptions expected;
  // For kTextNotParsed: a part of the parser's error text.
  const char* parse_error_fragment = nullptr;
};

// Arguments of Options, as the rows use them, run package name, API key, app id, database URL, one
// value left empty in every row here, sender id, storage bucket and project id. Thus ("", "", "",
// "u", "", "9", "b", "p") is the outcome of a text with only project values: firebase_url "u",
// project_number "9", storage_bucket "b" and project_id "p".
std::vector<ReadCase> ReadCases() {
  // Seventy open brackets under the unknown member "x" show that the depth limit also holds for
  // values being skipped. They are never closed, yet the expected error is the depth one, so the
  // limit is hit before the end of the text.
  const std::string deep(70, '[');
  // In the two-client row only the second client has a tracking id, and "UA-2" does not appear in
  // the expected record: values come from one client and are never mixed. In the row without a
  // package name, the three clients ahead of the chosen one each lack it at a different depth: an
  // empty android_client_info, none at all, and no client_info. Later rows fix what the JSON
  // parser tolerates, such as trailing commas and unquoted names, and what it refuses, such as
  // repeated members or a second object.
  return {{"complete",
           kCompleteConfig,
           {},
           ConfigReadResult::kRead,
           CompleteOptions()},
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
           ConfigReadResult::kRead,
           Options("first", "first-key", "first-app", "", "", "", "", "p")},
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
           ConfigReadResult::kRead,
           Options("chosen", "chosen-key", "chosen-app", "", "", "", "", "p")},
          {"api key entry without current_key is passed over",
           R"({"project_info": {"project_id": "p", "firebase_url": "u",
                            "storage_bucket": "b"},
           "client": [{"client_info": {"mobilesdk_app_id": "a",
                          "android_client_info": {"package_name": "k"}},
                       "api_key": [{}, {"current_key": "second"},
                                   {"current_key": "third"}]}]})",
           {},
           ConfigReadResult::kRead,
           Options("k", "second", "a", "u", "", "", "b", "p")},
          {"no mobilesdk_app_id reads with a warning",
           R"({"project_info": {"project_id": "p", "firebase_url": "u",
                            "storage_bucket": "b"},
           "client": [{"client_info": {"android_client_info":
                                           {"package_name": "k"}},
                       "api_key": [{"current_key": "key"}]}]})",
           {},
           ConfigReadResult::kRead,
           Options("k", "key", "", "u", "", "", "b", "p")},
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
           ConfigReadResult::kRead,
           CompleteOptions()},
          {"no project_info: clients are not read",
           R"({"client": [{"client_info": {"mobilesdk_app_id": "a",
                          "android_client_info": {"package_name": "k"}},
                       "api_key": [{"current_key": "key"}]}]})",
           {},
           ConfigReadResult::kNoProjectInfo,
           {}},
          {"empty object", "{}", {}, ConfigReadResult::kNoProjectInfo, {}},
          {"empty client list keeps project values",
           R"({"project_info": {"project_number": "9", "project_id": "p",
                            "firebase_url": "u", "storage_bucket": "b"},
           "client": []})",
           {},
           ConfigReadResult::kNoClient,
           Options("", "", "", "u", "", "9", "b", "p")},
          {"no client member",
           R"({"project_info": {"project_id": "p"}})",
           {},
           ConfigReadResult::kNoClient,
           Options("", "", "", "", "", "", "", "p")},
          {"absent members leave fields as they were",
           R"({"project_info": {"project_id": "new-project"},
           "client": [{"client_info": {"android_client_info":
                                           {"package_name": "new-package"}}}]})",
           AllOld(), ConfigReadResult::kRead,
           [] {
             // Two members are in the text, so exactly two fields change. The API key, app id and
             // the other project values must keep their old text, since nothing is cleared when a
             // member is absent.
             AppOptions o = AllOld();
             o.project_id = "new-project";
             o.package_name = "new-package";
             return o;
           }()},
          {"empty values are assigned", R"({"project_info": {"project_id": ""},
           "client": [{"client_info": {"android_client_info":
                                           {"package_name": ""}}}]})",
           AllOld(), ConfigReadResult::kRead,
           [] {
             // The counterpart of the row before: a member that is present with "" does overwrite,
             // so absent and empty have different effects.
             AppOptions o = AllOld();
             o.project_id = "";
             o.package_name = "";
             return o;
           }()},
          {"values end at the first NUL; escapes decode to UTF-8",
           R"({"project_info": {"project_id": "ab\u0000cd",
                            "firebase_url": "caf\u00e9 \ud83d\ude00",
                            "storage_bucket": "b"},
           "client": [{"client_info": {"mobilesdk_app_id": "a",
                          "android_client_info": {"package_name": "k"}},
                       "api_key": [{"current_key": "\u0000"}]}]})",
           {},
           ConfigReadResult::kRead,
           Options("k", "", "a", "caf\xC3\xA9 \xF0\x9F\x98\x80", "", "", "b",
                   "ab")},
          {"trailing comma and unquoted names are accepted",
           R"({project_info: {project_id: "p",}, client: [{client_info:
           {android_client_info: {package_name: "k",},},},],})",
           {},
           ConfigReadResult::kRead,
           Options("k", "", "", "", "", "", "", "p")},
          {"null member counts as absent",
           R"({"project_info": null})",
           {},
           ConfigReadResult::kNoProjectInfo,
           {}},
          {"number where a string belongs",
           R"({"project_info": {"project_id": 5}})",
           {},
           ConfigReadResult::kTextNotParsed,
           {},
           "string constant"},
          {"array where a table belongs",
           R"({"project_info": []})",
           {},
           ConfigReadResult::kTextNotParsed,
           {},
           "error"},
          {"integer out of range",
           R"({"client": [{"oauth_client":
                                    [{"client_type": 99999999999}]}]})",
           {},
           ConfigReadResult::kTextNotParsed,
           {},
           "does not fit"},
          {"member set twice",
           R"({"project_info": {"project_id": "a", "project_id": "b"}})",
           {},
           ConfigReadResult::kTextNotParsed,
           {},
           "field set more than once"},
          {"invalid UTF-8 in a string",
           "{\"project_info\": {\"project_id\": \"a\xFF\xFE\"}}",
           {},
           ConfigReadResult::kTextNotParsed,
           {},
           "illegal UTF-8"},
          {"unpaired surrogate escape",
           R"({"project_info": {"project_id": "\ud800"}})",
           {},
           ConfigReadResult::kTextNotParsed,
           {},
           "surrogate"},
          {"empty text", "", {}, ConfigReadResult::kTextNotParsed, {}, "empty"},
          {"comments only",
           "// one\n// two\n",
           {},
           ConfigReadResult::kTextNotParsed,
           {},
           "empty"},
          {"truncated: the record is untouched",
           R"({"project_info": {"project_id": "p")", AllOld(),
           ConfigReadResult::kTextNotParsed, AllOld(), "error"},
          {"two objects", "{} {}", AllOld(), ConfigReadResult::kTextNotParsed,
           AllOld(), "end of file"},
          {"schema declarations are not taken",
           "table T {} root_type T; {}",
           {},
           ConfigReadResult::kTextNotParsed,
           {},
           "table"},
          {"include directives are not taken",
           "include \"google_services.fbs\"; {}",
           {},
           ConfigReadResult::kTextNotParsed,
           {},
           "include"},
          {"nesting beyond the parser's limit",
           "{\"project_info\": {\"x\": " + deep,
           {},
           ConfigReadResult::kTextNotParsed,
           {},
           "maximum parsing depth"}};
}

TEST(ReadGoogleServicesTextTest, ReadsAsConfigured) {
  for (const ReadCase& c : ReadCases()) {
    SCOPED_TRACE(c.name);
    AppOptions options = c.initial;
    std::string parser_error = kUntouched;
    EXPECT_EQ(ReadGoogleServicesText(c.text.c_str(), &options, &parser_error),
              c.result);
    EXPECT_EQ(Describe(options), Describe(c.expected));
    // The fragment is only a part of the message, so the wording the parser puts around it may
    // vary.
    if (c.parse_error_fragment != nullptr) {
      EXPECT_THAT(parser_error, HasSubstr(c.parse_error_fragment));
    } else {
      EXPECT_EQ(parser_error, kUntouched);
    }
  }
}

// The reader turns null into "", so this ends the same way as the empty text row of the table.
TEST(ReadGoogleServicesTextTest, NullTextIsAParseFailure) {
  AppOptions options = AllOld();
  std::string parser_error;
  EXPECT_EQ(ReadGoogleServicesText(nullptr, &options, &parser_error),
            ConfigReadResult::kTextNotParsed);
  EXPECT_EQ(Describe(options), Describe(AllOld()));
  EXPECT_FALSE(parser_error.empty());
}

// The verifier allows 1,000,000 tables. The schema nests tables six deep at
// most, and a file of at most kMaxConfigFileSize bytes holds far fewer
// tables (each takes at least "{}," in the text), so only a text read
// directly can fail the integrity check: the root table and 999,999 clients
// verify, one client more does not.
TEST(ReadGoogleServicesTextTest,
     MoreTablesThanTheVerifierAllowsFailTheIntegrityCheck) {
  struct Case {
    std::size_t clients;
    ConfigReadResult result;
  };
  // Neither text has a project_info. kNoProjectInfo is returned only after the verifier has
  // accepted the buffer, so it is the sign that 999,999 clients passed, while one more stops a
  // step earlier.
  const Case cases[] = {
      {999999, ConfigReadResult::kNoProjectInfo},
      {1000000, ConfigReadResult::kIntegrityCheckFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clients);
    std::string text = "{\"client\": [";
    // Reserves once for a text of about three million characters: n clients take 3n - 1 with their
    // commas and the closing "]}" two more, so 3n + 2 is enough with one to spare.
    text.reserve(text.size() + 3 * c.clients + 2);
    for (std::size_t i = 0; i < c.clients; ++i) text += i == 0 ? "{}" : ",{}";
    text += "]}";
    AppOptions options = AllOld();
    std::string parser_error = kUntouched;
    EXPECT_EQ(ReadGoogleServicesText(text.c_str(), &options, &parser_error),
              c.result);
    // Both results come back before the first copy, so the record must be unchanged in either
    // case, and since the text itself parsed, the error text is too.
    EXPECT_EQ(Describe(options), Describe(AllOld()));
    EXPECT_EQ(parser_error, kUntouched);
  }
}

// The twenty real files of the shared test data against expected.json.
TEST(ReadGoogleServicesTextTest, RealFilesReadAsExpected) {
  const std::string dir = GoogleServicesTestdataDir();
  std::vector<ExpectedRead> reads;
  std::string error;
  ASSERT_TRUE(LoadExpectedReads(dir + "expected.json", &reads, &error))
      << error << "\nThe shared test data folder is expected at " << dir
      << " (shared/testdata beside the repository).";
  // Fixes the count, because a shortened expected.json would otherwise let the loop pass while
  // checking fewer files, or none.
  ASSERT_EQ(reads.size(), 20u);
  for (const ExpectedRead& read : reads) {
    SCOPED_TRACE(read.file_name);
    std::string text;
    ASSERT_TRUE(test::ReadWholeFile(dir + read.file_name, &text))
        << "missing " << dir + read.file_name;
    AppOptions options;
    std::string parser_error;
    const ConfigReadResult result =
        ReadGoogleServicesText(text.c_str(), &options, &parser_error);
    // Only success or failure is recorded per file, so a failed read is not checked for which
    // result it gave.
    EXPECT_EQ(result == ConfigReadResult::kRead, read.ok);
    // Compared for failed reads as well, where project values may have been copied before the
    // client search came up empty.
    EXPECT_EQ(Describe(options), Describe(read.options));
  }
}

}  // namespace
}  // namespace firebase
