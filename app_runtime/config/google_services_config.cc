#include "app_runtime/config/google_services_config.h"

#include <share.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_runtime/config/google_services_generated.h"
#include "app_runtime/config/google_services_schema.h"
#include "app_runtime/logging/log.h"
#include "base/unique_handle.h"
#include "base/utf16.h"
#include "flatbuffers/idl.h"
#include "flatbuffers/verifier.h"

namespace firebase {
namespace {

// Verifier limits for the parsed configuration buffer.
constexpr flatbuffers::uoffset_t kVerifierMaxDepth = 64;
constexpr flatbuffers::uoffset_t kVerifierMaxTables = 1000000;

// Assigns the text of `value` up to its first NUL, when present.
void CopyIfPresent(const flatbuffers::String* value, std::string* field) {
  if (value == nullptr) return;
  const char* text = value->c_str();
  const void* nul = std::memchr(text, '\0', value->size());
  const std::size_t length =
      nul == nullptr
          ? value->size()
          : static_cast<std::size_t>(static_cast<const char*>(nul) - text);
  field->assign(text, length);
}

// The first client whose client_info.android_client_info.package_name is
// present, or null.
const fbs::Client* ChooseClient(const fbs::GoogleServices& config) {
  const auto* clients = config.client();
  if (clients == nullptr) return nullptr;
  for (const fbs::Client* client : *clients) {
    const fbs::ClientInfo* info = client->client_info();
    if (info != nullptr && info->android_client_info() != nullptr &&
        info->android_client_info()->package_name() != nullptr) {
      return client;
    }
  }
  return nullptr;
}

void CopyClient(const fbs::Client& client, AppOptions* options) {
  const fbs::ClientInfo& info = *client.client_info();
  CopyIfPresent(info.android_client_info()->package_name(),
                &options->package_name);
  if (const auto* keys = client.api_key()) {
    for (const fbs::ApiKey* key : *keys) {
      if (key->current_key() != nullptr) {
        CopyIfPresent(key->current_key(), &options->api_key);
        break;
      }
    }
  }
  CopyIfPresent(info.mobilesdk_app_id(), &options->app_id);
  const fbs::Services* services = client.services();
  if (services != nullptr && services->analytics_service() != nullptr &&
      services->analytics_service()->analytics_property() != nullptr) {
    CopyIfPresent(
        services->analytics_service()->analytics_property()->tracking_id(),
        &options->tracking_id);
  }
}

}  // namespace

bool ReadJsonConfig(const char* text, AppOptions* options) {
  flatbuffers::IDLOptions parser_options;
  parser_options.skip_unexpected_fields_in_json = true;
  flatbuffers::Parser parser(parser_options);
  if (!parser.Parse(kGoogleServicesSchemaText)) {
    LogError("parse_schema_ok");
    LogAssert("Failed to load Firebase resource schema: %s.",
              parser.error_.c_str());
    return false;
  }
  // ParseJson accepts one JSON object and nothing else: unlike Parse it never
  // takes schema declarations or include directives from the configuration.
  if (!parser.ParseJson(text != nullptr ? text : "")) {
    LogError(
        "Failed to parse Firebase config: %s. Check the config string passed "
        "to App::CreateFromJsonConfig()",
        parser.error_.c_str());
    return false;
  }
  const std::uint8_t* buffer = parser.builder_.GetBufferPointer();
  flatbuffers::Verifier verifier(buffer, parser.builder_.GetSize(),
                                 kVerifierMaxDepth, kVerifierMaxTables,
                                 /*check_alignment=*/true);
  if (!fbs::VerifyGoogleServicesBuffer(verifier)) {
    LogError(
        "Failed to parse Firebase config: integrity check failed. Check the "
        "config string passed to App::CreateFromJsonConfig()");
    return false;
  }
  const fbs::GoogleServices& config = *fbs::GetGoogleServices(buffer);

  bool failed = false;
  if (const fbs::ProjectInfo* project = config.project_info()) {
    CopyIfPresent(project->firebase_url(), &options->database_url);
    CopyIfPresent(project->project_number(), &options->messaging_sender_id);
    CopyIfPresent(project->storage_bucket(), &options->storage_bucket);
    CopyIfPresent(project->project_id(), &options->project_id);
    if (const fbs::Client* client = ChooseClient(config)) {
      CopyClient(*client, options);
    } else {
      LogError(
          "'client' data (oauth client ID, API key etc.) not found in "
          "Firebase config.");
      failed = true;
    }
  } else {
    LogError("'project_info' not found in Firebase config.");
    failed = true;
  }

  const std::pair<const std::string*, const char*> checked[] = {
      {&options->database_url, "Database URL"},
      {&options->storage_bucket, "Storage bucket"},
      {&options->project_id, "Project ID"},
      {&options->api_key, "API key"},
      {&options->app_id, "App ID"},
  };
  for (const auto& [field, label] : checked) {
    if (field->empty()) LogWarning("%s not set in the Firebase config.", label);
  }
  return !failed;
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
  if (size < 0 || size > static_cast<std::int64_t>(kMaxConfigFileSize)) {
    return false;
  }
  if (_fseeki64(file.get(), 0, SEEK_SET) != 0) return false;
  // Zero-filled, so the byte after the file's text is its terminator.
  std::vector<char> text(static_cast<std::size_t>(size) + 1);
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
  if (complete()) return true;
  LogError("App ID, API key, and Project ID must be specified in App options.");
  return false;
}

}  // namespace firebase
