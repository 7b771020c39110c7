/*
 * Turns JSON text into a FlatBuffers buffer held in memory, then copies selected strings from it
 * into an AppOptions record. ReadGoogleServicesText drives it all: schema, text, verification,
 * project values, and last the client that ChooseClient picks and CopyClient reads. Failures
 * before the project values leave the record as it was; only a failed client search comes after
 * writes. The strings live in the parser's buffer, so they are copied while the parser is still in
 * scope.
 */
#include "app_runtime/config/google_services_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "app_runtime/config/google_services_generated.h"
#include "app_runtime/config/google_services_schema.h"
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
  // The search is bounded by the stored size: for the five bytes "ab\0cd" the NUL is at offset 2,
  // so only "ab" is assigned.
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
    // Presence is what counts here, so a client whose package_name is "" is still chosen.
    if (info != nullptr && info->android_client_info() != nullptr &&
        info->android_client_info()->package_name() != nullptr) {
      return client;
    }
  }
  return nullptr;
}

// Takes only a client returned by ChooseClient, whose checks allow client_info and
// android_client_info to be dereferenced here without a null test.
void CopyClient(const fbs::Client& client, AppOptions* options) {
  const fbs::ClientInfo& info = *client.client_info();
  CopyIfPresent(info.android_client_info()->package_name(),
                &options->package_name);
  if (const auto* keys = client.api_key()) {
    for (const fbs::ApiKey* key : *keys) {
      // An entry without the key is passed over, but the first one present ends the search even if
      // its text is empty.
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

ConfigReadResult ReadGoogleServicesText(const char* text, AppOptions* options,
                                        std::string* parser_error) {
  flatbuffers::IDLOptions parser_options;
  parser_options.skip_unexpected_fields_in_json = true;
  flatbuffers::Parser parser(parser_options);
  // The schema goes first because it gives the parser the root type that ParseJson then builds.
  if (!parser.Parse(kGoogleServicesSchemaText)) {
    *parser_error = parser.error_;
    return ConfigReadResult::kSchemaNotParsed;
  }
  // ParseJson accepts one JSON object and nothing else: unlike Parse it never
  // takes schema declarations or include directives from the configuration.
  if (!parser.ParseJson(text != nullptr ? text : "")) {
    *parser_error = parser.error_;
    return ConfigReadResult::kTextNotParsed;
  }
  const std::uint8_t* buffer = parser.builder_.GetBufferPointer();
  flatbuffers::Verifier verifier(buffer, parser.builder_.GetSize(),
                                 kVerifierMaxDepth, kVerifierMaxTables,
                                 /*check_alignment=*/true);
  // The generated accessors follow offsets without bounds checks, so verification has to precede
  // GetGoogleServices.
  if (!fbs::VerifyGoogleServicesBuffer(verifier)) {
    return ConfigReadResult::kIntegrityCheckFailed;
  }
  const fbs::GoogleServices& config = *fbs::GetGoogleServices(buffer);
  const fbs::ProjectInfo* project = config.project_info();
  if (project == nullptr) return ConfigReadResult::kNoProjectInfo;
  CopyIfPresent(project->firebase_url(), &options->database_url);
  CopyIfPresent(project->project_number(), &options->messaging_sender_id);
  CopyIfPresent(project->storage_bucket(), &options->storage_bucket);
  CopyIfPresent(project->project_id(), &options->project_id);
  const fbs::Client* client = ChooseClient(config);
  if (client == nullptr) return ConfigReadResult::kNoClient;
  CopyClient(*client, options);
  return ConfigReadResult::kRead;
}

}  // namespace firebase
