#ifndef APP_RUNTIME_CONFIG_GOOGLE_SERVICES_SCHEMA_H_
#define APP_RUNTIME_CONFIG_GOOGLE_SERVICES_SCHEMA_H_

namespace firebase {

// The text of google_services.fbs, NUL-terminated, embedded at build time from
// the same file that the generated accessors and verifier come from
// (app_runtime/google_services_generated.h in the build tree).
extern const char kGoogleServicesSchemaText[];

}  // namespace firebase

#endif  // APP_RUNTIME_CONFIG_GOOGLE_SERVICES_SCHEMA_H_
