#ifndef APP_RUNTIME_CONFIG_GOOGLE_SERVICES_CONFIG_H_
#define APP_RUNTIME_CONFIG_GOOGLE_SERVICES_CONFIG_H_

#include <cstddef>

#include "app_runtime/config/app_options.h"

namespace firebase {

// Reading of google-services JSON configuration files into AppOptions: the
// files are read here and their text handed to ReadGoogleServicesText
// (google_services_reader.h); the outcome and the fields still empty are
// logged here. Failures are logged and reported as false; none of these
// functions throws or ends the process for any input.
//
// No locks and no shared state: each call uses its own parser and touches
// only the record it is given, so calls may run on any thread.

// The default configuration files, tried in this order, as paths relative to
// the current directory.
inline constexpr const char* kDefaultConfigFileNames[] = {
    "google-services-desktop.json", "google-services.json"};

// Largest configuration file read, in bytes; larger files are refused.
inline constexpr std::size_t kMaxConfigFileSize = 512000;

// Reads the NUL-terminated configuration `text` into `options`. Only members
// present in the configuration are assigned; nothing is cleared. Returns
// false when the text does not parse or verify, when it has no
// `project_info`, or when no client has a package name; in the last two cases
// `options` keeps what was copied before the failure was found.
// REQUIRES: options != nullptr.
bool ReadJsonConfig(const char* text, AppOptions* options);

// Reads the file at the UTF-8 `path` (at most kMaxConfigFileSize bytes) and
// passes its text to ReadJsonConfig. Returns false when the path is not valid
// UTF-8, the file cannot be opened or read, is too large, or does not read as
// a configuration. REQUIRES: path != nullptr, options != nullptr.
bool ReadConfigFile(const char* path, AppOptions* options);

// Fills `options` from the first default configuration file that reads
// successfully. A file that fails to read leaves `options` as it was.
// Returns false, and logs both names, when neither file reads.
// REQUIRES: options != nullptr.
bool LoadDefaultConfig(AppOptions* options);

// App creation's check of its working copy: when `app_id`, `api_key` or
// `project_id` is empty, loads the default configuration and copies those
// three fields (and no others) into the ones still empty. Reads no file when
// all three are set. Returns true when all three are non-empty at the end.
// REQUIRES: options != nullptr.
bool FillRequiredFromDefaults(AppOptions* options);

}  // namespace firebase

#endif  // APP_RUNTIME_CONFIG_GOOGLE_SERVICES_CONFIG_H_
