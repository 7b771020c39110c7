#include "core_plugin/messages.h"

#include <any>
#include <typeinfo>

#include "core_plugin/protocol_failure.h"

namespace firebase_core_windows {

namespace {

using flutter::CustomValue;
using flutter::EncodableValue;
using flutter::ValueList;
using flutter::ValueMap;

std::optional<std::string> OptionalString(const EncodableValue& value) {
  if (value.IsNull()) return std::nullopt;
  return ContentAs<std::string>(value);
}

EncodableValue OptionalValue(const std::optional<std::string>& value) {
  return value ? EncodableValue(*value) : EncodableValue();
}

}  // namespace

CoreFirebaseOptions::CoreFirebaseOptions(std::string api_key,
                                         std::string app_id,
                                         std::string messaging_sender_id,
                                         std::string project_id)
    : api_key_(std::move(api_key)),
      app_id_(std::move(app_id)),
      messaging_sender_id_(std::move(messaging_sender_id)),
      project_id_(std::move(project_id)) {}

CoreFirebaseOptions CoreFirebaseOptions::FromValueList(const ValueList& list) {
  // Every required element is checked before anything is built.
  const std::string& api_key = ContentAs<std::string>(ElementAt(list, 0));
  const std::string& app_id = ContentAs<std::string>(ElementAt(list, 1));
  const std::string& messaging_sender_id =
      ContentAs<std::string>(ElementAt(list, 2));
  const std::string& project_id = ContentAs<std::string>(ElementAt(list, 3));
  CoreFirebaseOptions options(api_key, app_id, messaging_sender_id, project_id);
  options.extra_4_ = OptionalString(ElementAt(list, 4));
  options.database_url_ = OptionalString(ElementAt(list, 5));
  options.storage_bucket_ = OptionalString(ElementAt(list, 6));
  options.extra_7_ = OptionalString(ElementAt(list, 7));
  options.tracking_id_ = OptionalString(ElementAt(list, 8));
  options.extra_9_ = OptionalString(ElementAt(list, 9));
  options.extra_10_ = OptionalString(ElementAt(list, 10));
  options.extra_11_ = OptionalString(ElementAt(list, 11));
  options.extra_12_ = OptionalString(ElementAt(list, 12));
  options.extra_13_ = OptionalString(ElementAt(list, 13));
  return options;
}

ValueList CoreFirebaseOptions::ToValueList() const {
  ValueList list;
  list.reserve(kListSize);
  list.emplace_back(api_key_);
  list.emplace_back(app_id_);
  list.emplace_back(messaging_sender_id_);
  list.emplace_back(project_id_);
  list.push_back(OptionalValue(extra_4_));
  list.push_back(OptionalValue(database_url_));
  list.push_back(OptionalValue(storage_bucket_));
  list.push_back(OptionalValue(extra_7_));
  list.push_back(OptionalValue(tracking_id_));
  list.push_back(OptionalValue(extra_9_));
  list.push_back(OptionalValue(extra_10_));
  list.push_back(OptionalValue(extra_11_));
  list.push_back(OptionalValue(extra_12_));
  list.push_back(OptionalValue(extra_13_));
  return list;
}

bool operator==(const CoreFirebaseOptions& a, const CoreFirebaseOptions& b) {
  return a.api_key_ == b.api_key_ && a.app_id_ == b.app_id_ &&
         a.messaging_sender_id_ == b.messaging_sender_id_ &&
         a.project_id_ == b.project_id_ && a.extra_4_ == b.extra_4_ &&
         a.database_url_ == b.database_url_ &&
         a.storage_bucket_ == b.storage_bucket_ && a.extra_7_ == b.extra_7_ &&
         a.tracking_id_ == b.tracking_id_ && a.extra_9_ == b.extra_9_ &&
         a.extra_10_ == b.extra_10_ && a.extra_11_ == b.extra_11_ &&
         a.extra_12_ == b.extra_12_ && a.extra_13_ == b.extra_13_;
}

CoreInitializeResponse::CoreInitializeResponse(std::string name,
                                               CoreFirebaseOptions options,
                                               ValueMap extra_values)
    : CoreInitializeResponse(std::move(name), std::move(options), std::nullopt,
                             std::move(extra_values)) {}

CoreInitializeResponse::CoreInitializeResponse(std::string name,
                                               CoreFirebaseOptions options,
                                               std::optional<bool> extra_flag,
                                               ValueMap extra_values)
    : name_(std::move(name)),
      options_(std::make_unique<CoreFirebaseOptions>(std::move(options))),
      extra_flag_(extra_flag),
      extra_values_(std::move(extra_values)) {}

CoreInitializeResponse::CoreInitializeResponse(
    const CoreInitializeResponse& other)
    : name_(other.name_),
      options_(other.options_
                   ? std::make_unique<CoreFirebaseOptions>(*other.options_)
                   : nullptr),
      extra_flag_(other.extra_flag_),
      extra_values_(other.extra_values_) {}

CoreInitializeResponse& CoreInitializeResponse::operator=(
    const CoreInitializeResponse& other) {
  if (this != &other) *this = CoreInitializeResponse(other);
  return *this;
}

void CoreInitializeResponse::set_options(CoreFirebaseOptions value) {
  options_ = std::make_unique<CoreFirebaseOptions>(std::move(value));
}

CoreInitializeResponse CoreInitializeResponse::FromValueList(
    const ValueList& list) {
  const ValueMap& extra_values = ContentAs<ValueMap>(ElementAt(list, 3));
  const CustomValue& custom_options =
      ContentAs<CustomValue>(ElementAt(list, 1));
  const auto* options =
      std::any_cast<CoreFirebaseOptions>(&custom_options.value());
  if (options == nullptr) throw ProtocolFailure(kBadAnyCast);
  const std::string& name = ContentAs<std::string>(ElementAt(list, 0));
  CoreInitializeResponse response(name, *options, extra_values);
  const EncodableValue& extra_flag = ElementAt(list, 2);
  if (!extra_flag.IsNull()) response.extra_flag_ = ContentAs<bool>(extra_flag);
  return response;
}

ValueList CoreInitializeResponse::ToValueList() const {
  ValueList list;
  list.reserve(kListSize);
  list.emplace_back(name_);
  list.emplace_back(CustomValue(*options_));
  list.push_back(extra_flag_ ? EncodableValue(*extra_flag_) : EncodableValue());
  list.emplace_back(extra_values_);
  return list;
}

bool operator==(const CoreInitializeResponse& a,
                const CoreInitializeResponse& b) {
  const bool same_options = a.options_ && b.options_
                                ? *a.options_ == *b.options_
                                : a.options_ == b.options_;
  return a.name_ == b.name_ && same_options && a.extra_flag_ == b.extra_flag_ &&
         a.extra_values_ == b.extra_values_;
}

const PigeonInternalCodecSerializer&
PigeonInternalCodecSerializer::GetInstance() {
  static const PigeonInternalCodecSerializer instance;
  return instance;
}

void PigeonInternalCodecSerializer::WriteValue(
    const EncodableValue& value, flutter::ByteStreamWriter* stream) const {
  if (const auto* custom = std::get_if<CustomValue>(&value)) {
    if (const auto* options =
            std::any_cast<CoreFirebaseOptions>(&custom->value())) {
      stream->WriteByte(kCoreFirebaseOptionsCode);
      WriteValue(EncodableValue(options->ToValueList()), stream);
      return;
    }
    if (const auto* response =
            std::any_cast<CoreInitializeResponse>(&custom->value())) {
      stream->WriteByte(kCoreInitializeResponseCode);
      WriteValue(EncodableValue(response->ToValueList()), stream);
      return;
    }
  }
  flutter::StandardCodecSerializer::WriteValue(value, stream);
}

EncodableValue PigeonInternalCodecSerializer::ReadValueOfType(
    uint8_t type, flutter::ByteStreamReader* stream) const {
  // The bodies are read with ReadValue, whose nesting bound also covers
  // chains of custom codes with no list in between.
  switch (type) {
    case kCoreFirebaseOptionsCode: {
      const EncodableValue body = ReadValue(stream);
      return CustomValue(
          CoreFirebaseOptions::FromValueList(ContentAs<ValueList>(body)));
    }
    case kCoreInitializeResponseCode: {
      const EncodableValue body = ReadValue(stream);
      return CustomValue(
          CoreInitializeResponse::FromValueList(ContentAs<ValueList>(body)));
    }
    default:
      return flutter::StandardCodecSerializer::ReadValueOfType(type, stream);
  }
}

}  // namespace firebase_core_windows
