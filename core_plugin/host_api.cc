/*
 * Turns messages on the firebase_core channels into calls on the two host interfaces, and their
 * outcomes into reply envelopes. A handler installed by SetUp receives the decoded message, checks
 * its arguments inside HandleRequest and calls the operation with a callback that wraps the result
 * and sends it through the request's reply. Success is a list of one element, an error a list of
 * three. The handlers keep the plain pointer to the interface they were given, so that object must
 * outlive them or SetUp must be called again with null before it goes.
 */
#include "core_plugin/host_api.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "core_plugin/protocol_failure.h"
#include "engine_client/message_channel.h"

namespace firebase_core_windows {

namespace {

using flutter::CustomValue;
using flutter::EncodableValue;
using flutter::ValueList;
using flutter::ValueReply;

// These texts are part of the answer the Dart side receives, as the first element of an error
// envelope. The engine test compares the first of them byte for byte.
constexpr char kAppNameArgNull[] = "app_name_arg unexpectedly null.";
constexpr char kEnabledArgNull[] = "enabled_arg unexpectedly null.";
constexpr char kInitializeAppRequestArgNull[] =
    "initialize_app_request_arg unexpectedly null.";
// For a thrown object that is not a std::exception and so carries no text.
constexpr char kUnknownFailure[] = "unknown failure";

// The base name "a.b" with the suffix "one" gives "a.b.one". An empty suffix gives the base name
// alone, without a trailing dot.
std::string ChannelName(const char* base, const std::string& suffix) {
  std::string name(base);
  if (!suffix.empty()) {
    name += '.';
    name += suffix;
  }
  return name;
}

void SetUpChannel(flutter::BinaryMessenger* binary_messenger,
                  const char* base_name, const std::string& suffix,
                  flutter::ValueHandler handler) {
  // The channel object ends with this function while the handler goes on serving, so the
  // registration has to live in the messenger. The codec is passed by address and must therefore
  // be a lasting object, not a temporary.
  const flutter::MessageChannel channel(
      binary_messenger, ChannelName(base_name, suffix), &GetHostApiCodec());
  channel.SetMessageHandler(std::move(handler));
}

// Runs one request's checks and operation, answering any failure they raise
// with its text envelope. Nothing escapes: the handler is entered from the
// messenger's dispatch, which must not see an exception.
template <typename Body>
void HandleRequest(const ValueReply& reply, Body&& body) noexcept {
  // The inner try covers the checks and the operation. The outer one covers the reply made inside
  // the inner handlers, since an exception thrown in a catch block is not caught by its sibling.
  // Because the function is noexcept, anything that got past both would end the process.
  try {
    try {
      body();
    } catch (const std::exception& failure) {
      // Answered here, while the text of what() is still alive.
      reply(WrapError(FailureText(failure)));
    } catch (...) {
      reply(WrapError(kUnknownFailure));
    }
  } catch (...) {
    // Only the failure answer itself can get here (out of memory).
    std::fputs("Unable to answer a failed firebase_core request\n", stderr);
  }
}

// The app name at position 0; false after answering when it is null.
bool TakeAppName(const ValueList& args, const ValueReply& reply,
                 const std::string** app_name) {
  // On null the request has been answered by the time false is returned, so the caller must return
  // without replying again. On success the pointer refers to the text inside the request, not to a
  // copy, and is good only while args exists.
  const EncodableValue& arg = ElementAt(args, 0);
  if (arg.IsNull()) {
    reply(WrapError(kAppNameArgNull));
    return false;
  }
  *app_name = &ContentAs<std::string>(arg);
  return true;
}

// The flag at position 1; false after answering when it is null.
bool TakeEnabled(const ValueList& args, const ValueReply& reply,
                 bool* enabled) {
  // Null and false are different here: false is a valid flag and is passed on. That is why the
  // flag goes out through the pointer and the return value says only whether to continue.
  const EncodableValue& arg = ElementAt(args, 1);
  if (arg.IsNull()) {
    reply(WrapError(kEnabledArgNull));
    return false;
  }
  *enabled = ContentAs<bool>(arg);
  return true;
}

// Answers [null] or the error's envelope.
VoidResultCallback VoidResult(const ValueReply& reply) {
  // The reply is captured by value because an operation may keep this callback and call it after
  // the handler has returned, when a reference would dangle.
  return [reply](std::optional<FlutterError> error) {
    if (error) {
      reply(WrapError(*error));
    } else {
      reply(SuccessEnvelope(EncodableValue()));
    }
  };
}

// Answers [custom value holding the result] or the error's envelope.
template <typename T>
ResultCallback<T> MessageResult(const ValueReply& reply) {
  return [reply](ErrorOr<T> output) {
    if (output.has_error()) {
      reply(WrapError(output.error()));
      return;
    }
    // The result travels as a custom value, which the codec's own serializer writes under a type
    // code of its own. The value is moved out of output, so output must not be read after this.
    reply(SuccessEnvelope(CustomValue(std::move(output).TakeValue())));
  };
}

// The setAutomatic...Enabled channels share one request form.
using SetFlagOperation = void (FirebaseAppHostApi::*)(const std::string&, bool,
                                                      VoidResultCallback);

flutter::ValueHandler SetFlagHandler(FirebaseAppHostApi* api,
                                     SetFlagOperation operation) {
  // The operation is a pointer to a virtual member, so the call reaches the override in the
  // implementing class although the pointer names the interface.
  return
      [api, operation](const EncodableValue& message, const ValueReply& reply) {
        HandleRequest(reply, [&] {
          const ValueList& args = ContentAs<ValueList>(message);
          const std::string* app_name = nullptr;
          // The name is checked before the flag, and the order shows in the answer: a request of
          // [null], with no flag at all, is answered with the text about the app name.
          if (!TakeAppName(args, reply, &app_name)) return;
          bool enabled = false;
          if (!TakeEnabled(args, reply, &enabled)) return;
          (api->*operation)(*app_name, enabled, VoidResult(reply));
        });
      };
}

}  // namespace

const flutter::StandardMessageCodec& GetHostApiCodec() {
  // The channels and the tests share this codec. The serializer behind it adds the options and
  // response types, so a codec with another serializer could not stand in for it on either side.
  return flutter::StandardMessageCodec::GetInstance(
      &PigeonInternalCodecSerializer::GetInstance());
}

EncodableValue SuccessEnvelope(EncodableValue value) {
  // A null value still gives one element, bytes 0x0C 0x01 0x00, so success never looks like an
  // empty list. The list is filled with push_back because an initializer list would copy the value
  // instead of moving it.
  ValueList envelope;
  envelope.push_back(std::move(value));
  return EncodableValue(std::move(envelope));
}

EncodableValue WrapError(std::string_view error_message) {
  // Here the text stands where the other overload puts the code, and the word "Error" where it
  // puts the message. A null app name thus gives ["app_name_arg unexpectedly null.", "Error",
  // null].
  ValueList envelope;
  envelope.reserve(3);
  envelope.emplace_back(std::string(error_message));
  envelope.emplace_back("Error");
  envelope.emplace_back();
  return EncodableValue(std::move(envelope));
}

EncodableValue WrapError(const FlutterError& error) {
  // The order is code, message, details, and the receiver reads them by position. Details may be
  // null but still take their place, which keeps the length at three.
  ValueList envelope;
  envelope.reserve(3);
  envelope.emplace_back(error.code());
  envelope.emplace_back(error.message());
  envelope.push_back(error.details());
  return EncodableValue(std::move(envelope));
}

void FirebaseCoreHostApi::SetUp(flutter::BinaryMessenger* binary_messenger,
                                FirebaseCoreHostApi* api,
                                const std::string& message_channel_suffix) {
  // Null withdraws the interface by giving each of its channels an empty handler. The suffix must
  // be the one used at installation, or other channel names are addressed and the old handlers
  // stay.
  if (api == nullptr) {
    for (const char* name : {kInitializeAppChannel, kInitializeCoreChannel,
                             kOptionsFromResourceChannel}) {
      SetUpChannel(binary_messenger, name, message_channel_suffix, nullptr);
    }
    return;
  }

  SetUpChannel(binary_messenger, kInitializeAppChannel, message_channel_suffix,
               [api](const EncodableValue& message, const ValueReply& reply) {
                 HandleRequest(reply, [&] {
                   const ValueList& args = ContentAs<ValueList>(message);
                   const std::string* app_name = nullptr;
                   if (!TakeAppName(args, reply, &app_name)) return;
                   const EncodableValue& request_arg = ElementAt(args, 1);
                   if (request_arg.IsNull()) {
                     reply(WrapError(kInitializeAppRequestArgNull));
                     return;
                   }
                   // The pointer form of any_cast gives null for a custom value of another type,
                   // for example a response sent in place of options. The throw below then lets
                   // HandleRequest answer it like other failures. The request, like the name,
                   // refers to the message and must be copied by an operation that answers later.
                   const auto* request = std::any_cast<CoreFirebaseOptions>(
                       &ContentAs<CustomValue>(request_arg).value());
                   if (request == nullptr) throw ProtocolFailure(kBadAnyCast);
                   api->initializeApp(
                       *app_name, *request,
                       MessageResult<CoreInitializeResponse>(reply));
                 });
               });

  // The message is ignored, so a null and an empty list get the same answer; the tests send both.
  SetUpChannel(binary_messenger, kInitializeCoreChannel, message_channel_suffix,
               [api](const EncodableValue&, const ValueReply& reply) {
                 HandleRequest(reply, [&] {
                   // MessageResult does not fit here: it would wrap the whole list in one custom
                   // value, while the receiver expects a plain list whose entries are custom
                   // values.
                   api->initializeCore([reply](ErrorOr<ValueList> output) {
                     if (output.has_error()) {
                       reply(WrapError(output.error()));
                       return;
                     }
                     reply(SuccessEnvelope(
                         EncodableValue(std::move(output).TakeValue())));
                   });
                 });
               });

  SetUpChannel(
      binary_messenger, kOptionsFromResourceChannel, message_channel_suffix,
      [api](const EncodableValue&, const ValueReply& reply) {
        HandleRequest(reply, [&] {
          api->optionsFromResource(MessageResult<CoreFirebaseOptions>(reply));
        });
      });
}

void FirebaseAppHostApi::SetUp(flutter::BinaryMessenger* binary_messenger,
                               FirebaseAppHostApi* api,
                               const std::string& message_channel_suffix) {
  if (api == nullptr) {
    for (const char* name :
         {kSetAutomaticDataCollectionEnabledChannel,
          kSetAutomaticResourceManagementEnabledChannel, kDeleteChannel}) {
      SetUpChannel(binary_messenger, name, message_channel_suffix, nullptr);
    }
    return;
  }

  // Both flag channels get the same handler code and differ only in the member they call, so a
  // change to the checks in SetFlagHandler affects both.
  SetUpChannel(
      binary_messenger, kSetAutomaticDataCollectionEnabledChannel,
      message_channel_suffix,
      SetFlagHandler(api,
                     &FirebaseAppHostApi::setAutomaticDataCollectionEnabled));
  SetUpChannel(
      binary_messenger, kSetAutomaticResourceManagementEnabledChannel,
      message_channel_suffix,
      SetFlagHandler(
          api, &FirebaseAppHostApi::setAutomaticResourceManagementEnabled));
  // Delete has its own handler because its request holds just the name; the flag check would
  // refuse it. Whether an app of that name exists is left to the operation.
  SetUpChannel(binary_messenger, kDeleteChannel, message_channel_suffix,
               [api](const EncodableValue& message, const ValueReply& reply) {
                 HandleRequest(reply, [&] {
                   const ValueList& args = ContentAs<ValueList>(message);
                   const std::string* app_name = nullptr;
                   if (!TakeAppName(args, reply, &app_name)) return;
                   api->delete_(*app_name, VoidResult(reply));
                 });
               });
}

}  // namespace firebase_core_windows
