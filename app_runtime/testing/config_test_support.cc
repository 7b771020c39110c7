#include "app_runtime/testing/config_test_support.h"

#include <sstream>
#include <utility>

#include "flatbuffers/flexbuffers.h"
#include "flatbuffers/idl.h"
#include "testing/file_contents.h"

namespace firebase {
namespace config_test {

std::string GoogleServicesTestdataDir() {
  return std::string(VELMO_SHARED_TESTDATA) + "/google-services/";
}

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
  const flexbuffers::Reference root = flexbuffers::GetRoot(builder.GetBuffer());
  if (!root.IsMap()) {
    *error = path + " is not an object";
    return false;
  }
  const flexbuffers::Map files = root.AsMap();
  const flexbuffers::TypedVector names = files.Keys();
  const flexbuffers::Vector values = files.Values();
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
    if (!expected["ok"].IsBool()) {
      *error = read.file_name + ": \"ok\" is not a boolean";
      return false;
    }
    read.ok = expected["ok"].AsBool();
    for (const auto& [key, field] : kFields) {
      const flexbuffers::Reference value = expected[key];
      if (!value.IsString()) {
        *error = read.file_name + ": \"" + key + "\" is not a string";
        return false;
      }
      read.options.*field = value.AsString().str();
    }
    reads->push_back(std::move(read));
  }
  return true;
}

}  // namespace config_test
}  // namespace firebase
