#ifndef APP_RUNTIME_CONFIG_APP_OPTIONS_H_
#define APP_RUNTIME_CONFIG_APP_OPTIONS_H_

#include <string>

namespace firebase {

// The nine text options that identify an app to the Firebase services. A plain
// value: every field is an owned UTF-8 string, empty when unset, and copies
// carry all nine. The app registry keeps its own copy per app; the core plugin
// fills one from the options the Dart side sends, and the google-services
// reader fills the ones a configuration file provides.
struct AppOptions {
  std::string package_name;
  std::string api_key;
  std::string app_id;
  // Carried by copies only; nothing in the runtime fills or reads it.
  std::string client_id;
  std::string database_url;
  std::string tracking_id;
  std::string messaging_sender_id;
  std::string storage_bucket;
  std::string project_id;
};

}  // namespace firebase

#endif  // APP_RUNTIME_CONFIG_APP_OPTIONS_H_
