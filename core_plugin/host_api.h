// The firebase_core host interfaces and their six message channels.
//
// SetUp installs one handler per channel on a messenger. A handler checks the
// request's arguments in position order, calls the interface operation, and
// answers with an envelope:
//   success with a value     [value]
//   success without a value  [null]
//   FlutterError             [code, message, details]
//   failure text             [text, "Error", null]
// Every failure raised while a request is checked or while the operation runs
// is caught inside the handler and answered with its text envelope; nothing
// reaches the messenger.
//
// Handlers run on the platform thread that delivers messages; they take no
// locks. The result callables own a copy of the request's reply and may be
// called later from any thread; each should be called at most once.

#ifndef CORE_PLUGIN_HOST_API_H_
#define CORE_PLUGIN_HOST_API_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core_plugin/messages.h"
#include "engine_client/binary_messenger.h"
#include "engine_client/encodable_value.h"
#include "engine_client/standard_codec.h"

namespace firebase_core_windows {

inline constexpr char kInitializeAppChannel[] =
    "dev.flutter.pigeon.firebase_core_platform_interface.FirebaseCoreHostApi."
    "initializeApp";
inline constexpr char kInitializeCoreChannel[] =
    "dev.flutter.pigeon.firebase_core_platform_interface.FirebaseCoreHostApi."
    "initializeCore";
inline constexpr char kOptionsFromResourceChannel[] =
    "dev.flutter.pigeon.firebase_core_platform_interface.FirebaseCoreHostApi."
    "optionsFromResource";
inline constexpr char kSetAutomaticDataCollectionEnabledChannel[] =
    "dev.flutter.pigeon.firebase_core_platform_interface.FirebaseAppHostApi."
    "setAutomaticDataCollectionEnabled";
inline constexpr char kSetAutomaticResourceManagementEnabledChannel[] =
    "dev.flutter.pigeon.firebase_core_platform_interface.FirebaseAppHostApi."
    "setAutomaticResourceManagementEnabled";
inline constexpr char kDeleteChannel[] =
    "dev.flutter.pigeon.firebase_core_platform_interface.FirebaseAppHostApi."
    "delete";

// The codec of every firebase_core channel: the standard message codec bound
// to the shared PigeonInternalCodecSerializer.
// REQUIRES: first called on the thread that sets up channels.
const flutter::StandardMessageCodec& GetHostApiCodec();

// Result callables. Operations with a value report an ErrorOr; operations
// without one report an error or std::nullopt for success.
template <typename T>
using ResultCallback = std::function<void(ErrorOr<T> reply)>;
using VoidResultCallback =
    std::function<void(std::optional<FlutterError> reply)>;

// Initialising apps. Operation names follow the channel names.
class FirebaseCoreHostApi {
 public:
  FirebaseCoreHostApi() = default;
  virtual ~FirebaseCoreHostApi() = default;
  FirebaseCoreHostApi(const FirebaseCoreHostApi&) = delete;
  FirebaseCoreHostApi& operator=(const FirebaseCoreHostApi&) = delete;

  virtual void initializeApp(const std::string& app_name,
                             const CoreFirebaseOptions& initialize_app_request,
                             ResultCallback<CoreInitializeResponse> result) = 0;
  // The value is a list of CoreInitializeResponse custom values.
  virtual void initializeCore(ResultCallback<flutter::ValueList> result) = 0;
  virtual void optionsFromResource(
      ResultCallback<CoreFirebaseOptions> result) = 0;

  // Installs the handlers of the three channels on `binary_messenger`, in
  // channel order, or removes them when `api` is null. A non-empty
  // `message_channel_suffix` is appended to each channel name after a ".".
  // REQUIRES: `binary_messenger` and `api` outlive the registration.
  static void SetUp(flutter::BinaryMessenger* binary_messenger,
                    FirebaseCoreHostApi* api,
                    const std::string& message_channel_suffix = "");
};

// Per-app settings and deletion.
class FirebaseAppHostApi {
 public:
  FirebaseAppHostApi() = default;
  virtual ~FirebaseAppHostApi() = default;
  FirebaseAppHostApi(const FirebaseAppHostApi&) = delete;
  FirebaseAppHostApi& operator=(const FirebaseAppHostApi&) = delete;

  virtual void setAutomaticDataCollectionEnabled(const std::string& app_name,
                                                 bool enabled,
                                                 VoidResultCallback result) = 0;
  virtual void setAutomaticResourceManagementEnabled(
      const std::string& app_name, bool enabled, VoidResultCallback result) = 0;
  // Serves the "delete" channel; the trailing underscore only keeps the
  // channel's name clear of the C++ keyword.
  virtual void delete_(const std::string& app_name,
                       VoidResultCallback result) = 0;

  // As FirebaseCoreHostApi::SetUp, for the three app channels.
  static void SetUp(flutter::BinaryMessenger* binary_messenger,
                    FirebaseAppHostApi* api,
                    const std::string& message_channel_suffix = "");
};

// [value], the answer of a successful request.
flutter::EncodableValue SuccessEnvelope(flutter::EncodableValue value);
// [text, "Error", null].
flutter::EncodableValue WrapError(std::string_view error_message);
// [code, message, details].
flutter::EncodableValue WrapError(const FlutterError& error);

}  // namespace firebase_core_windows

#endif  // CORE_PLUGIN_HOST_API_H_
