// The start-up conversation that `velmo-peer demo` plays as the Dart side of
// the application: each firebase_core call in order, with its request in the
// value notation and what its reply must be. Plain data and pure functions.

#ifndef STAND_IN_PEER_DEMO_SCRIPT_H_
#define STAND_IN_PEER_DEMO_SCRIPT_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine_client/encodable_value.h"
#include "stand_in/peer/envelope.h"

namespace stand_in {

inline constexpr std::string_view kCoreChannelPrefix =
    "dev.flutter.pigeon.firebase_core_platform_interface.";

// The firebase_core methods, each on the channel kCoreChannelPrefix + method,
// in the order the plugin registers them.
inline constexpr std::string_view kCoreMethods[] = {
    "FirebaseCoreHostApi.initializeApp",
    "FirebaseCoreHostApi.initializeCore",
    "FirebaseCoreHostApi.optionsFromResource",
    "FirebaseAppHostApi.setAutomaticDataCollectionEnabled",
    "FirebaseAppHostApi.setAutomaticResourceManagementEnabled",
    "FirebaseAppHostApi.delete",
};

inline constexpr char kCorePluginName[] = "FirebaseCorePluginCApi";
// The apps the conversation creates; both keep a heartbeat file.
inline constexpr char kDefaultApp[] = "__FIRAPP_DEFAULT";
inline constexpr char kSecondaryApp[] = "velmo-secondary";

// What a step expects of its reply: empty when the reply is as expected,
// otherwise one line saying what is wrong.
using Expectation = std::function<std::string(const Envelope&)>;

struct DemoStep {
  std::string_view method;  // on kCoreChannelPrefix + method
  const char* request;      // in the value notation; null: no message
  Expectation expect;
};

// The conversation, in order.
const std::vector<DemoStep>& DemoScript();

// The app names in a list of initialise responses; none when `value` is not
// such a list.
std::optional<std::vector<std::string>> ResponseNames(
    const flutter::EncodableValue& value);

// "a, b, c".
std::string Join(const std::vector<std::string>& items);

}  // namespace stand_in

#endif  // STAND_IN_PEER_DEMO_SCRIPT_H_
