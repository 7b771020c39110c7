/*
 * Turns google-services JSON into an AppOptions record and logs what is wrong or missing.
 * FillRequiredFromDefaults falls back on LoadDefaultConfig, which tries each default name through
 * ReadConfigFile; that loads the bytes and hands them to ReadJsonConfig. There the read's result
 * decides between returning at once and going on to warn about empty fields.
 */
#include "app_runtime/config/google_services_config.h"

#include <share.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_runtime/config/google_services_reader.h"
#include "app_runtime/logging/log.h"
#include "base/unique_handle.h"
#include "base/utf16.h"

namespace firebase {

bool ReadJsonConfig(const char* text, AppOptions* options) {
  std::string parser_error;
  const ConfigReadResult result =
      ReadGoogleServicesText(text, options, &parser_error);
  switch (result) {
    case ConfigReadResult::kSchemaNotParsed:
      LogError("parse_schema_ok");
      LogAssert("Failed to load Firebase resource schema: %s.",
                parser_error.c_str());
      return false;
    case ConfigReadResult::kTextNotParsed:
      LogError(
          "Failed to parse Firebase config: %s. Check the config string "
          "passed to App::CreateFromJsonConfig()",
          parser_error.c_str());
      return false;
    case ConfigReadResult::kIntegrityCheckFailed:
      LogError(
          "Failed to parse Firebase config: integrity check failed. Check the "
          "config string passed to App::CreateFromJsonConfig()");
      return false;
    // The text has parsed by now, so this case and the next leave the switch instead of returning:
    // the empty-field warnings still follow, and the last line still gives false.
    case ConfigReadResult::kNoProjectInfo:
      LogError("'project_info' not found in Firebase config.");
      break;
    case ConfigReadResult::kNoClient:
      LogError(
          "'client' data (oauth client ID, API key etc.) not found in "
          "Firebase config.");
      break;
    case ConfigReadResult::kRead:
      break;
  }

  const std::pair<const std::string*, const char*> checked[] = {
      {&options->database_url, "Database URL"},
      {&options->storage_bucket, "Storage bucket"},
      {&options->project_id, "Project ID"},
      {&options->api_key, "API key"},
      {&options->app_id, "App ID"},
  };
  // Looks at the record, not at the text: a field that was filled before the call gives no warning
  // even if the configuration lacks it.
  for (const auto& [field, label] : checked) {
    if (field->empty()) LogWarning("%s not set in the Firebase config.", label);
  }
  return result == ConfigReadResult::kRead;
}

bool ReadConfigFile(const char* path, AppOptions* options) {
  // Refused, not replaced: a path with bad sequences names no file.
  const std::optional<std::wstring> native_path =
      base::Utf8ToUtf16(path, base::InvalidText::kRefuse);
  if (!native_path) {
    LogError("Can't convert path '%s' to UTF-16: %s", path, "bad conversion");
    return false;
  }
  base::UniqueCFile file(_wfsopen(native_path->c_str(), L"rb", _SH_DENYNO));
  if (!file) return false;
  if (_fseeki64(file.get(), 0, SEEK_END) != 0) return false;
  const std::int64_t size = _ftelli64(file.get());
  // A failed _ftelli64 gives -1, which has to be caught before the casts to an unsigned size
  // below. A file of exactly 512000 bytes is still accepted.
  if (size < 0 || size > static_cast<std::int64_t>(kMaxConfigFileSize)) {
    return false;
  }
  if (_fseeki64(file.get(), 0, SEEK_SET) != 0) return false;
  // Zero-filled, so the byte after the file's text is its terminator.
  std::vector<char> text(static_cast<std::size_t>(size) + 1);
  // A short read, for instance of a file that shrank after it was measured, is refused rather than
  // parsed as a cut text.
  if (std::fread(text.data(), 1, static_cast<std::size_t>(size), file.get()) !=
      static_cast<std::size_t>(size)) {
    return false;
  }
  file.reset();
  return ReadJsonConfig(text.data(), options);
}

bool LoadDefaultConfig(AppOptions* options) {
  std::string tried;
  for (const char* name : kDefaultConfigFileNames) {
    // Each file is read into its own copy, so that a file rejected part-way
    // through contributes nothing to the result.
    AppOptions attempt = *options;
    if (ReadConfigFile(name, &attempt)) {
      *options = std::move(attempt);
      return true;
    }
    if (!tried.empty()) tried += ", ";
    tried += name;
  }
  LogError(
      "Unable to load Firebase app options ([%s] are missing or malformed)",
      tried.c_str());
  return false;
}

bool FillRequiredFromDefaults(AppOptions* options) {
  // Holds the pointer, not a copy, so the second call sees the fields filled in between.
  const auto complete = [options] {
    return !options->app_id.empty() && !options->api_key.empty() &&
           !options->project_id.empty();
  };
  if (!complete()) {
    AppOptions defaults;
    if (LoadDefaultConfig(&defaults)) {
      if (options->app_id.empty()) options->app_id = defaults.app_id;
      if (options->api_key.empty()) options->api_key = defaults.api_key;
      if (options->project_id.empty()) {
        options->project_id = defaults.project_id;
      }
    } else {
      LogError(
          "Failed to load default options when attempting to populate missing "
          "fields");
    }
  }
  // Checked again whatever the loading gave, because a default file can read successfully and
  // still lack one of the three fields.
  if (complete()) return true;
  LogError("App ID, API key, and Project ID must be specified in App options.");
  return false;
}

}  // namespace firebase
