// The google-services configuration reader itself: configuration text in,
// AppOptions values and the reader's verdict out. No files, no logging: the
// callers (google_services_config.h) read the files and write the log lines.
//
// The text is parsed at run time against the compiled-in google_services.fbs
// schema with the flatbuffers JSON parser (members the schema does not name
// are skipped), the resulting buffer is verified and then read through the
// accessors generated from the same schema. Any text ends in one of the
// results below; nothing throws or ends the process.
//
// Thread safety: each call uses its own parser and touches only the record
// and text it is given, so calls may run on any thread.

#ifndef APP_RUNTIME_CONFIG_GOOGLE_SERVICES_READER_H_
#define APP_RUNTIME_CONFIG_GOOGLE_SERVICES_READER_H_

#include <string>

#include "app_runtime/config/app_options.h"

namespace firebase {

enum class ConfigReadResult {
  // Read: the configuration has `project_info` and a client with a package
  // name.
  kRead,
  // The compiled-in schema did not parse (never with the schema this
  // program is built with).
  kSchemaNotParsed,
  // The text is not a JSON document of the schema's root type.
  kTextNotParsed,
  // The buffer that the parser built failed verification.
  kIntegrityCheckFailed,
  // The configuration has no `project_info`; no client was looked at.
  kNoProjectInfo,
  // No client has `client_info.android_client_info.package_name`; the
  // `project_info` values were copied.
  kNoClient,
};

// Reads the NUL-terminated configuration `text` (a null `text` reads as the
// empty text) into `options`:
//   - from `project_info`: firebase_url to database_url, project_number to
//     messaging_sender_id, storage_bucket and project_id to the fields of
//     their names;
//   - from the first client whose client_info.android_client_info has a
//     package_name: that package_name, the first `current_key` present in its
//     `api_key` list to api_key, client_info.mobilesdk_app_id to app_id, and
//     services.analytics_service.analytics_property.tracking_id to
//     tracking_id.
// Only members present in the configuration are assigned, each as its text
// up to the first NUL; nothing is cleared, and client_id is never touched.
// Fields are assigned for kRead and kNoClient (the project's only) and left
// alone for every other result.
//
// For kSchemaNotParsed and kTextNotParsed, `*parser_error` receives the
// flatbuffers parser's error text; for every other result it is left alone.
// REQUIRES: options != nullptr, parser_error != nullptr.
ConfigReadResult ReadGoogleServicesText(const char* text, AppOptions* options,
                                        std::string* parser_error);

}  // namespace firebase

#endif  // APP_RUNTIME_CONFIG_GOOGLE_SERVICES_READER_H_
