// Every input of the google_services fuzz target's corpus through the
// Windows tree's build of the configuration reading: ReadJsonConfig gives
// the reader's result and record with the log lines that result and record
// call for, and the same bytes as a file read the same through
// ReadConfigFile.

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "app_runtime/config/google_services_config.h"
#include "app_runtime/config/google_services_reader.h"
#include "app_runtime/logging/log.h"
#include "app_runtime/testing/config_test_support.h"
#include "app_runtime/testing/log_capture.h"
#include "gtest/gtest.h"
#include "testing/file_contents.h"
#include "testing/temp_folder.h"

namespace firebase {
namespace {

using test::Describe;

// The lines ReadJsonConfig logs for `result`, with the reader's
// `parser_error` and the record `options` it left.
std::vector<std::string> ExpectedLines(ConfigReadResult result,
                                       const std::string& parser_error,
                                       const AppOptions& options) {
  std::string parse_failure =
      "Failed to parse Firebase config: " + parser_error +
      ". Check the config string passed to App::CreateFromJsonConfig()";
  // The formatter keeps kLogMessageMaxLength characters of a message.
  parse_failure.resize(std::min(parse_failure.size(), kLogMessageMaxLength));
  switch (result) {
    case ConfigReadResult::kSchemaNotParsed:
      return {"schema failure (never expected)"};
    case ConfigReadResult::kTextNotParsed:
      return {"ERROR: " + parse_failure};
    case ConfigReadResult::kIntegrityCheckFailed:
      return {
          "ERROR: Failed to parse Firebase config: integrity check failed. "
          "Check the config string passed to App::CreateFromJsonConfig()"};
    case ConfigReadResult::kRead:
    case ConfigReadResult::kNoProjectInfo:
    case ConfigReadResult::kNoClient:
      break;
  }
  std::vector<std::string> lines;
  if (result == ConfigReadResult::kNoProjectInfo) {
    lines.push_back("ERROR: 'project_info' not found in Firebase config.");
  } else if (result == ConfigReadResult::kNoClient) {
    lines.push_back(
        "ERROR: 'client' data (oauth client ID, API key etc.) not found in "
        "Firebase config.");
  }
  const std::pair<const std::string*, const char*> checked[] = {
      {&options.database_url, "Database URL"},
      {&options.storage_bucket, "Storage bucket"},
      {&options.project_id, "Project ID"},
      {&options.api_key, "API key"},
      {&options.app_id, "App ID"},
  };
  for (const auto& [field, label] : checked) {
    if (field->empty()) {
      lines.push_back(std::string("WARNING: ") + label +
                      " not set in the Firebase config.");
    }
  }
  return lines;
}

TEST(GoogleServicesCorpusTest, EveryInputReadsAsTheReaderSaysWithItsLines) {
  const std::vector<std::filesystem::path> inputs =
      test::FilesIn(VELMO_GOOGLE_SERVICES_CORPUS);
  ASSERT_FALSE(inputs.empty()) << "no corpus at " VELMO_GOOGLE_SERVICES_CORPUS;
  test::TempWorkingDirectory working_directory;
  for (const std::filesystem::path& input : inputs) {
    SCOPED_TRACE(input.filename().string());
    std::string text;
    ASSERT_TRUE(test::ReadWholeFile(input, &text));

    AppOptions expected;
    std::string parser_error;
    const ConfigReadResult result =
        ReadGoogleServicesText(text.c_str(), &expected, &parser_error);

    test::ScopedLogCapture log;
    AppOptions options;
    EXPECT_EQ(ReadJsonConfig(text.c_str(), &options),
              result == ConfigReadResult::kRead);
    EXPECT_EQ(Describe(options), Describe(expected));
    EXPECT_EQ(log.lines(), ExpectedLines(result, parser_error, expected));

    ASSERT_TRUE(test::WriteWholeFile("input.json", text));
    AppOptions from_file;
    EXPECT_EQ(ReadConfigFile("input.json", &from_file),
              result == ConfigReadResult::kRead);
    EXPECT_EQ(Describe(from_file), Describe(expected));
  }
}

}  // namespace
}  // namespace firebase
