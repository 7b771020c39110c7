/*
 * Builds the scripted conversation of firebase_core calls and the checks on their replies. A step
 * pairs a method and its request text with an Expectation, a closure that takes a decoded envelope
 * and returns an empty string or one line naming the mismatch. The closures that want a success
 * share NotSuccess as their first test, and those that look for apps read the names through
 * ResponseNames. Steps build on one another: both apps must be initialised before the second
 * listing, the setters and the delete can refer to them.
 */
#include "stand_in/peer/demo_script.h"

#include <any>
#include <utility>
#include <variant>

#include "core_plugin/messages.h"
#include "stand_in/common/json.h"

namespace stand_in {
namespace {

using firebase_core_windows::CoreInitializeResponse;
using flutter::CustomValue;
using flutter::EncodableValue;
using flutter::ValueList;

// Options are the 14 positions api_key, app_id, messaging_sender_id,
// project_id, (unused), database_url, storage_bucket, (unused), tracking_id,
// (five unused).
constexpr char kInitializeDefaultApp[] =
    R"(["__FIRAPP_DEFAULT",{"options":["AIzaSyVelmoDemoDefaultKey0000000000000",)"
    R"("1:725108431:windows:5f3e9b1d0c2a","725108431","velmo-demo",null,)"
    R"("https://velmo-demo.firebaseio.com","velmo-demo.appspot.com",null,null,)"
    R"(null,null,null,null,null]}])";
constexpr char kInitializeSecondaryApp[] =
    R"(["velmo-secondary",{"options":["AIzaSyVelmoDemoSecondaryKey00000000000",)"
    R"("1:725108431:windows:8c2a4e7019fd","725108431","velmo-secondary",null,)"
    R"(null,null,null,"UA-725108431-2",null,null,null,null,null]}])";
constexpr char kEnableForSecondary[] = R"(["velmo-secondary",true])";
constexpr char kSecondaryOnly[] = R"(["velmo-secondary"])";

std::string NotSuccess(const Envelope& envelope) {
  return envelope.kind == Envelope::Kind::kSuccess
             ? std::string()
             : "expected a success envelope";
}

// A success holding the initialise responses of exactly `names`, in order.
Expectation ExpectApps(std::vector<std::string> names) {
  // The names are moved into the closure because the static script keeps it long after this call
  // returns.
  return [names = std::move(names)](const Envelope& envelope) {
    if (std::string problem = NotSuccess(envelope); !problem.empty()) {
      return problem;
    }
    const auto listed = ResponseNames(envelope.value);
    // The lambda declares no return type, so every return must yield std::string; a bare literal
    // would not compile. An empty list does not stop here: it gives an engaged, empty vector,
    // which is what ExpectApps({}) wants.
    if (!listed) return std::string("expected a list of initialise responses");
    if (*listed != names) {
      return "expected the apps [" + Join(names) + "], got [" + Join(*listed) +
             "]";
    }
    return std::string();
  };
}

// A success holding the initialise response of the app `name`.
Expectation ExpectResponseFor(std::string name) {
  return [name = std::move(name)](const Envelope& envelope) {
    if (std::string problem = NotSuccess(envelope); !problem.empty()) {
      return problem;
    }
    // Wrapping the lone value in a one-element list lets ResponseNames do the type and UTF-8
    // checks for a single response too.
    const auto listed =
        ResponseNames(EncodableValue(ValueList{envelope.value}));
    if (!listed || *listed != std::vector<std::string>{name}) {
      return "expected the initialise response of " + QuoteJson(name);
    }
    return std::string();
  };
}

// A success without a value: [null].
Expectation ExpectNull() {
  return [](const Envelope& envelope) {
    if (std::string problem = NotSuccess(envelope); !problem.empty()) {
      return problem;
    }
    return envelope.value.IsNull() ? std::string()
                                   : std::string("expected no value");
  };
}

// Accepts an error envelope whatever its code and text.
Expectation ExpectError() {
  return [](const Envelope& envelope) {
    return envelope.kind == Envelope::Kind::kError
               ? std::string()
               : std::string("expected an error envelope");
  };
}

}  // namespace

// The second initializeCore step wants velmo-secondary ahead of the default app, though it is
// created later; the comparison is order-sensitive, so moving a step or a name changes what
// passes.
const std::vector<DemoStep>& DemoScript() {
  // Built once on first use and never deleted, so references to it stay valid even during static
  // destruction at exit.
  static const auto* const kScript = new std::vector<DemoStep>{
      {"FirebaseCoreHostApi.initializeCore", nullptr, ExpectApps({})},
      {"FirebaseCoreHostApi.initializeApp", kInitializeDefaultApp,
       ExpectResponseFor(kDefaultApp)},
      {"FirebaseCoreHostApi.initializeApp", kInitializeSecondaryApp,
       ExpectResponseFor(kSecondaryApp)},
      {"FirebaseCoreHostApi.initializeCore", nullptr,
       ExpectApps({kSecondaryApp, kDefaultApp})},
      {"FirebaseCoreHostApi.optionsFromResource", nullptr, ExpectError()},
      {"FirebaseAppHostApi.setAutomaticDataCollectionEnabled",
       kEnableForSecondary, ExpectNull()},
      {"FirebaseAppHostApi.setAutomaticResourceManagementEnabled",
       kEnableForSecondary, ExpectNull()},
      {"FirebaseAppHostApi.delete", kSecondaryOnly, ExpectNull()},
  };
  return *kScript;
}

std::optional<std::vector<std::string>> ResponseNames(
    const EncodableValue& value) {
  const auto* list = std::get_if<ValueList>(&value);
  if (list == nullptr) return std::nullopt;
  std::vector<std::string> names;
  for (const EncodableValue& element : *list) {
    const auto* custom = std::get_if<CustomValue>(&element);
    // The pointer form of any_cast returns null on another type instead of throwing, so a foreign
    // custom value ends in nullopt.
    const auto* response =
        custom == nullptr
            ? nullptr
            : std::any_cast<CoreInitializeResponse>(&custom->value());
    // A name that is not UTF-8 is shown as {"strhex":...}: no name.
    if (response == nullptr || !IsValidUtf8(response->name())) {
      // One bad element voids the whole result, so no caller sees a partial list.
      return std::nullopt;
    }
    names.push_back(response->name());
  }
  return names;
}

std::string Join(const std::vector<std::string>& items) {
  std::string joined;
  for (const std::string& item : items) {
    if (!joined.empty()) joined += ", ";
    joined += item;
  }
  return joined;
}

}  // namespace stand_in
