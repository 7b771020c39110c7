// The firebase_core message types, the result wrapper of the host interfaces,
// and the serializer extension that puts the two message types on the wire.
//
// The Dart peer reads and writes the same list positions and type codes, so
// positions and codes are fixed; field names are local. Messages are built and
// read on the platform thread that runs the channel handlers; the types hold
// no shared state.

#ifndef CORE_PLUGIN_MESSAGES_H_
#define CORE_PLUGIN_MESSAGES_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "engine_client/byte_streams.h"
#include "engine_client/encodable_value.h"
#include "engine_client/standard_codec.h"

namespace firebase_core_windows {

// The options of one Firebase app. Positions 0-3 are always present; the ten
// optional fields are present or absent, and an empty string is present.
// Positions 4, 7 and 9-13 belong to the peer's schema: they are carried both
// ways but mean nothing on this side.
//
// The fields are kept in their list form (a string or null per position), so
// that the codec writes them without copying and a decoded list becomes the
// options without copying its strings.
class CoreFirebaseOptions {
 public:
  static constexpr size_t kListSize = 14;

  CoreFirebaseOptions(std::string api_key, std::string app_id,
                      std::string messaging_sender_id, std::string project_id);

  const std::string& api_key() const { return Required(0); }
  void set_api_key(std::string value) { Set(0, std::move(value)); }
  const std::string& app_id() const { return Required(1); }
  void set_app_id(std::string value) { Set(1, std::move(value)); }
  const std::string& messaging_sender_id() const { return Required(2); }
  void set_messaging_sender_id(std::string value) { Set(2, std::move(value)); }
  const std::string& project_id() const { return Required(3); }
  void set_project_id(std::string value) { Set(3, std::move(value)); }

  // Optional fields: std::nullopt makes the field absent.
  std::optional<std::string> extra_4() const { return Optional(4); }
  void set_extra_4(std::optional<std::string> value) {
    Set(4, std::move(value));
  }
  std::optional<std::string> database_url() const { return Optional(5); }
  void set_database_url(std::optional<std::string> value) {
    Set(5, std::move(value));
  }
  std::optional<std::string> storage_bucket() const { return Optional(6); }
  void set_storage_bucket(std::optional<std::string> value) {
    Set(6, std::move(value));
  }
  std::optional<std::string> extra_7() const { return Optional(7); }
  void set_extra_7(std::optional<std::string> value) {
    Set(7, std::move(value));
  }
  std::optional<std::string> tracking_id() const { return Optional(8); }
  void set_tracking_id(std::optional<std::string> value) {
    Set(8, std::move(value));
  }
  std::optional<std::string> extra_9() const { return Optional(9); }
  void set_extra_9(std::optional<std::string> value) {
    Set(9, std::move(value));
  }
  std::optional<std::string> extra_10() const { return Optional(10); }
  void set_extra_10(std::optional<std::string> value) {
    Set(10, std::move(value));
  }
  std::optional<std::string> extra_11() const { return Optional(11); }
  void set_extra_11(std::optional<std::string> value) {
    Set(11, std::move(value));
  }
  std::optional<std::string> extra_12() const { return Optional(12); }
  void set_extra_12(std::optional<std::string> value) {
    Set(12, std::move(value));
  }
  std::optional<std::string> extra_13() const { return Optional(13); }
  void set_extra_13(std::optional<std::string> value) {
    Set(13, std::move(value));
  }

  // Reads elements 0-13 in order. Raises ProtocolFailure with
  // "invalid vector subscript" at the first missing element and
  // "bad variant access" at the first element of the wrong kind (a required
  // field that is not a string, an optional one that is neither null nor a
  // string). Elements after position 13 are ignored. The second form takes
  // the strings over from the list.
  static CoreFirebaseOptions FromValueList(const flutter::ValueList& list);
  static CoreFirebaseOptions FromValueList(flutter::ValueList&& list);
  // Fourteen values; an absent field is null.
  flutter::ValueList ToValueList() const;
  // The same list, held by the options.
  const flutter::EncodableValue& list_form() const { return fields_; }

  friend bool operator==(const CoreFirebaseOptions& a,
                         const CoreFirebaseOptions& b) {
    return a.fields_ == b.fields_;
  }
  friend bool operator!=(const CoreFirebaseOptions& a,
                         const CoreFirebaseOptions& b) {
    return !(a == b);
  }

 private:
  // REQUIRES: `fields` is a valid list form of kListSize elements.
  explicit CoreFirebaseOptions(flutter::ValueList fields)
      : fields_(std::move(fields)) {}

  const flutter::ValueList& Fields() const {
    return *std::get_if<flutter::ValueList>(&fields_);
  }
  const std::string& Required(size_t position) const {
    return *std::get_if<std::string>(&Fields()[position]);
  }
  std::optional<std::string> Optional(size_t position) const;
  void Set(size_t position, std::string value);
  void Set(size_t position, std::optional<std::string> value);

  // A ValueList of kListSize strings and nulls, except in a moved-from
  // object.
  flutter::EncodableValue fields_;
};

// The description of one initialised app. Owns its options exclusively in one
// heap object: copies copy the options, moves transfer them. A moved-from
// response may only be assigned to or destroyed.
//
// The fields are kept in their list form, as CoreFirebaseOptions.
class CoreInitializeResponse {
 public:
  static constexpr size_t kListSize = 4;

  CoreInitializeResponse(std::string name, CoreFirebaseOptions options,
                         flutter::ValueMap extra_values);
  CoreInitializeResponse(std::string name, CoreFirebaseOptions options,
                         std::optional<bool> extra_flag,
                         flutter::ValueMap extra_values);

  const std::string& name() const {
    return *std::get_if<std::string>(&Fields()[0]);
  }
  void set_name(std::string value) { MutableFields()[0] = std::move(value); }
  const CoreFirebaseOptions& options() const;
  void set_options(CoreFirebaseOptions value);
  std::optional<bool> extra_flag() const;
  void set_extra_flag(std::optional<bool> value);
  const flutter::ValueMap& extra_values() const {
    return *std::get_if<flutter::ValueMap>(&Fields()[3]);
  }
  void set_extra_values(flutter::ValueMap value) {
    MutableFields()[3] = std::move(value);
  }

  // Checks, in this order: element 3 is a map and element 1 a custom value
  // ("bad variant access"), element 1 holds a CoreFirebaseOptions
  // ("Bad any_cast"), element 0 is a string and element 2 null or a bool
  // ("bad variant access"). A missing element raises
  // "invalid vector subscript" when it is first needed. Elements after
  // position 3 are ignored. The second form takes the elements over from the
  // list.
  static CoreInitializeResponse FromValueList(const flutter::ValueList& list);
  static CoreInitializeResponse FromValueList(flutter::ValueList&& list);
  // Four values: the name, the options as a custom value holding a copy, the
  // flag or null, and a copy of the map.
  flutter::ValueList ToValueList() const;
  // The same list, held by the response.
  const flutter::EncodableValue& list_form() const { return fields_; }

  friend bool operator==(const CoreInitializeResponse& a,
                         const CoreInitializeResponse& b);

 private:
  // REQUIRES: `fields` is a valid list form of kListSize elements.
  explicit CoreInitializeResponse(flutter::ValueList fields)
      : fields_(std::move(fields)) {}

  const flutter::ValueList& Fields() const {
    return *std::get_if<flutter::ValueList>(&fields_);
  }
  flutter::ValueList& MutableFields() {
    return *std::get_if<flutter::ValueList>(&fields_);
  }

  // [name, CustomValue(CoreFirebaseOptions), bool or null, map], except in a
  // moved-from object.
  flutter::EncodableValue fields_;
};

// An error answered to the Dart side.
class FlutterError {
 public:
  explicit FlutterError(std::string code) : code_(std::move(code)) {}
  FlutterError(std::string code, std::string message)
      : code_(std::move(code)), message_(std::move(message)) {}
  FlutterError(std::string code, std::string message,
               flutter::EncodableValue details)
      : code_(std::move(code)),
        message_(std::move(message)),
        details_(std::move(details)) {}

  const std::string& code() const { return code_; }
  const std::string& message() const { return message_; }
  const flutter::EncodableValue& details() const { return details_; }

 private:
  std::string code_;
  std::string message_;
  flutter::EncodableValue details_;
};

// Exactly one of a T or a FlutterError.
template <typename T>
class ErrorOr {
 public:
  ErrorOr(const T& value) : result_(value) {}
  ErrorOr(T&& value) : result_(std::move(value)) {}
  ErrorOr(const FlutterError& error) : result_(error) {}
  ErrorOr(FlutterError&& error) : result_(std::move(error)) {}

  bool has_error() const {
    return std::holds_alternative<FlutterError>(result_);
  }
  // REQUIRES: !has_error().
  const T& value() const { return std::get<T>(result_); }
  // REQUIRES: has_error().
  const FlutterError& error() const { return std::get<FlutterError>(result_); }
  // Moves the value out. REQUIRES: !has_error().
  T TakeValue() && { return std::get<T>(std::move(result_)); }

 private:
  std::variant<T, FlutterError> result_;
};

// The standard serializer extended with the two message types: a custom value
// holding a CoreFirebaseOptions is written under code 129, one holding a
// CoreInitializeResponse under 130, each followed by its list form written
// through the virtual WriteValue (so the options inside a response go out as
// 129 again). Everything else is the standard serializer's.
//
// Reading 129 or 130 reads the body with ReadValue and raises ProtocolFailure
// when it is not a valid list form; StandardMessageCodec turns such a failure
// into an undecodable message.
//
// Stateless; one shared instance, created on first use (safe against
// concurrent first use) and destroyed at process exit.
class PigeonInternalCodecSerializer : public flutter::StandardCodecSerializer {
 public:
  static constexpr uint8_t kCoreFirebaseOptionsCode = 129;
  static constexpr uint8_t kCoreInitializeResponseCode = 130;

  PigeonInternalCodecSerializer() = default;
  ~PigeonInternalCodecSerializer() override = default;

  static const PigeonInternalCodecSerializer& GetInstance();

  void WriteValue(const flutter::EncodableValue& value,
                  flutter::ByteStreamWriter* stream) const override;

 protected:
  flutter::EncodableValue ReadValueOfType(
      uint8_t type, flutter::ByteStreamReader* stream) const override;
};

}  // namespace firebase_core_windows

#endif  // CORE_PLUGIN_MESSAGES_H_
