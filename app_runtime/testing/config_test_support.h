// Helpers shared by the configuration tests, in both trees: sample
// configurations and records, the shared test data folder and the expected
// results of the real configuration files.

#ifndef APP_RUNTIME_TESTING_CONFIG_TEST_SUPPORT_H_
#define APP_RUNTIME_TESTING_CONFIG_TEST_SUPPORT_H_

#include <string>
#include <vector>

#include "app_runtime/config/app_options.h"

namespace test {

// A configuration with every member the schema names, with a second
// analytics property under ads_service that must not be taken for the
// tracking id; CompleteOptions() is what it reads as.
extern const char kCompleteConfig[];
firebase::AppOptions CompleteOptions();

// The record with the eight fields a configuration fills, in their order in
// AppOptions (client_id stays empty).
firebase::AppOptions Options(const char* package_name, const char* api_key,
                             const char* app_id, const char* database_url,
                             const char* tracking_id,
                             const char* messaging_sender_id,
                             const char* storage_bucket,
                             const char* project_id);

// Every field set to "old-<field>", client_id too.
firebase::AppOptions AllOld();

// All nine fields, labelled, so that a mismatch shows which field differs.
std::string Describe(const firebase::AppOptions& options);

// The google-services sample folder of the shared test data, with "/" at the
// end. The folder's location is compiled in; callers report a missing folder
// as a failure.
std::string GoogleServicesTestdataDir();

// What reading one sample file is expected to give.
struct ExpectedRead {
  std::string file_name;
  bool ok = false;
  firebase::AppOptions options;
};

// Parses expected.json. Returns false with a description in `error` when it
// cannot be read or has an unexpected shape.
bool LoadExpectedReads(const std::string& path,
                       std::vector<ExpectedRead>* reads, std::string* error);

}  // namespace test

#endif  // APP_RUNTIME_TESTING_CONFIG_TEST_SUPPORT_H_
