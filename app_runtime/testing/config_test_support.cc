/*
 * Supplies sample data for configuration tests: a full JSON text, AppOptions values to compare
 * with or start from, and a loader for expectation files. LoadExpectedReads parses a JSON object
 * that maps file names to expected results and turns each entry into an ExpectedRead. Describe
 * turns options into text so that two sets can be compared as strings.
 */
#include "app_runtime/testing/config_test_support.h"

#include <sstream>
#include <utility>

#include "flatbuffers/flexbuffers.h"
#include "flatbuffers/idl.h"
#include "testing/file_contents.h"

namespace test {

using firebase::AppOptions;

// "UA-1" and "UA-ads" differ on purpose of position: the first sits under the client's own
// analytics service, the second under the one nested in the ads service.
const char kCompleteConfig[] = R"({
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

// Holds the values found in kCompleteConfig, with project_number as messaging_sender_id and "UA-1"
// as tracking_id. client_id is left at its default although the JSON contains an OAuth client, so
// keep the two in step when editing either.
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

// Writes one name=value pair per line, so a failed string comparison points at the field that
// differs.
std::string Describe(const AppOptions& o) {
  return "package_name=" + o.package_name + "\napi_key=" + o.api_key +
         "\napp_id=" + o.app_id + "\nclient_id=" + o.client_id +
         "\ndatabase_url=" + o.database_url + "\ntracking_id=" + o.tracking_id +
         "\nmessaging_sender_id=" + o.messaging_sender_id +
         "\nstorage_bucket=" + o.storage_bucket +
         "\nproject_id=" + o.project_id;
}

// All parameters have the same type, so swapped arguments still compile; the order is that of the
// assignments below. None may be null, because each one is assigned to a std::string.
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

// Each field gets its own recognisable value, so a field that was left alone can be told from one
// that was overwritten. client_id is set separately because Options has no parameter for it.
AppOptions AllOld() {
  AppOptions options =
      Options("old-package", "old-key", "old-app", "old-db", "old-tracking",
              "old-sender", "old-bucket", "old-project");
  options.client_id = "old-client";
  return options;
}

std::string GoogleServicesTestdataDir() {
  return std::string(VELMO_SHARED_TESTDATA) + "/google-services/";
}

// On failure this returns false with the reason in error. The caller's list is untouched if the
// file as a whole is unusable, but holds the entries read so far if a later entry is malformed.
bool LoadExpectedReads(const std::string& path,
                       std::vector<ExpectedRead>* reads, std::string* error) {
  std::string text;
  if (!test::ReadWholeFile(path, &text)) {
    *error = "cannot read " + path;
    return false;
  }
  flatbuffers::Parser parser;
  flexbuffers::Builder builder;
  if (!parser.ParseFlexBuffer(text.c_str(), nullptr, &builder)) {
    *error = "cannot parse " + path + ": " + parser.error_;
    return false;
  }
  // The references and maps below point into the builder's buffer, so the builder has to stay
  // alive and unchanged while they are used.
  const flexbuffers::Reference root = flexbuffers::GetRoot(builder.GetBuffer());
  if (!root.IsMap()) {
    *error = path + " is not an object";
    return false;
  }
  const flexbuffers::Map files = root.AsMap();
  // Keys and values are parallel vectors: names[i] belongs to values[i]. FlexBuffers keeps maps
  // sorted by key, so entries come out in key order, not in file order.
  const flexbuffers::TypedVector names = files.Keys();
  const flexbuffers::Vector values = files.Values();
  // Pairs each JSON key with the member it fills, so one loop handles them all. client_id has no
  // entry and keeps its default.
  std::pair<const char*, std::string AppOptions::*> const kFields[] = {
      {"package_name", &AppOptions::package_name},
      {"api_key", &AppOptions::api_key},
      {"app_id", &AppOptions::app_id},
      {"database_url", &AppOptions::database_url},
      {"tracking_id", &AppOptions::tracking_id},
      {"messaging_sender_id", &AppOptions::messaging_sender_id},
      {"storage_bucket", &AppOptions::storage_bucket},
      {"project_id", &AppOptions::project_id},
  };
  reads->clear();
  for (size_t i = 0; i < names.size(); ++i) {
    ExpectedRead read;
    read.file_name = names[i].AsKey();
    if (!values[i].IsMap()) {
      *error = read.file_name + ": not an object";
      return false;
    }
    const flexbuffers::Map expected = values[i].AsMap();
    // Looking up an absent key gives a null reference, so a missing "ok" is rejected here along
    // with one of the wrong type.
    if (!expected["ok"].IsBool()) {
      *error = read.file_name + ": \"ok\" is not a boolean";
      return false;
    }
    read.ok = expected["ok"].AsBool();
    for (const auto& [key, field] : kFields) {
      const flexbuffers::Reference value = expected[key];
      // Every listed key must be present as a string, even in an entry whose "ok" is false.
      if (!value.IsString()) {
        *error = read.file_name + ": \"" + key + "\" is not a string";
        return false;
      }
      // Copies the text out of the buffer, which is gone once this function returns.
      read.options.*field = value.AsString().str();
    }
    reads->push_back(std::move(read));
  }
  return true;
}

}  // namespace test
