/*
 * Converts the two message types between typed objects and positional lists, and hooks them into
 * the standard codec. On the way in, the serializer reads a body, requires it to be a list, and
 * hands it to the matching FromValueList, which checks the kinds first and then builds the object
 * from the list's prefix. The accessors rely on that check, or on the public constructors, and
 * dereference variant contents without testing them. On the way out, the serializer writes a type
 * code and then the list the message already holds, so no conversion happens there.
 */
#include "core_plugin/messages.h"

#include <any>

#include "core_plugin/protocol_failure.h"

namespace firebase_core_windows {

namespace {

using flutter::CustomValue;
using flutter::EncodableValue;
using flutter::ValueList;
using flutter::ValueMap;

// Raises the failure of the first element of `list` that does not fit the
// list form of CoreFirebaseOptions.
void CheckOptionsList(const ValueList& list) {
  // The bound is the full list size, not the length of `list`, so absent trailing fields must be
  // sent as nulls. A list of five strings passes positions 0-4 and then fails at position 5,
  // although that field is optional.
  for (size_t i = 0; i < CoreFirebaseOptions::kListSize; ++i) {
    const EncodableValue& element = ElementAt(list, i);
    // Positions 0-3 are required.
    if (i < 4 || !element.IsNull()) ContentAs<std::string>(element);
  }
}

// Raises the failure of the first element of `list` (in the order of the
// checks) that does not fit the list form of CoreInitializeResponse.
void CheckResponseList(const ValueList& list) {
  // Starting with the last position means a list of fewer than four elements fails here as a
  // missing element, whatever kinds its other elements have.
  ContentAs<ValueMap>(ElementAt(list, 3));
  const CustomValue& options = ContentAs<CustomValue>(ElementAt(list, 1));
  // The pointer form of any_cast yields null on a type mismatch instead of throwing
  // std::bad_any_cast, so the mismatch surfaces as a ProtocolFailure like the other checks.
  if (std::any_cast<CoreFirebaseOptions>(&options.value()) == nullptr) {
    throw ProtocolFailure(kBadAnyCast);
  }
  ContentAs<std::string>(ElementAt(list, 0));
  const EncodableValue& extra_flag = ElementAt(list, 2);
  if (!extra_flag.IsNull()) ContentAs<bool>(extra_flag);
}

// The first `size` elements of `list`.
ValueList Prefix(const ValueList& list, size_t size) {
  // Requires at least `size` elements, since the end iterator would otherwise pass the end of the
  // list. The callers run their check first, which guarantees this.
  return ValueList(list.begin(), list.begin() + size);
}
// Shrinks the caller's vector in place and hands over its storage, so the kept strings are not
// copied. On a shorter list resize would pad with nulls, so this too depends on the preceding
// check.
ValueList Prefix(ValueList&& list, size_t size) {
  list.resize(size);
  return std::move(list);
}

}  // namespace

CoreFirebaseOptions::CoreFirebaseOptions(std::string api_key,
                                         std::string app_id,
                                         std::string messaging_sender_id,
                                         std::string project_id) {
  // All fourteen elements start as null, which leaves positions 4-13 absent until a setter fills
  // them.
  ValueList fields(kListSize);
  fields[0] = std::move(api_key);
  fields[1] = std::move(app_id);
  fields[2] = std::move(messaging_sender_id);
  fields[3] = std::move(project_id);
  fields_ = std::move(fields);
}

CoreFirebaseOptions CoreFirebaseOptions::FromValueList(const ValueList& list) {
  CheckOptionsList(list);
  return CoreFirebaseOptions(Prefix(list, kListSize));
}

CoreFirebaseOptions CoreFirebaseOptions::FromValueList(ValueList&& list) {
  // Checking comes before any move, so a failure leaves the caller's list unchanged.
  CheckOptionsList(list);
  return CoreFirebaseOptions(Prefix(std::move(list), kListSize));
}

ValueList CoreFirebaseOptions::ToValueList() const { return Fields(); }

std::optional<std::string> CoreFirebaseOptions::Optional(
    size_t position) const {
  // Only null gives std::nullopt; an empty string is returned as a present, empty value.
  if (const auto* text = std::get_if<std::string>(&Fields()[position])) {
    return *text;
  }
  return std::nullopt;
}

// The setters of the required positions pass a plain std::string and so pick this overload, which
// has no way to store null there.
void CoreFirebaseOptions::Set(size_t position, std::string value) {
  std::get<ValueList>(fields_)[position] = std::move(value);
}

void CoreFirebaseOptions::Set(size_t position,
                              std::optional<std::string> value) {
  EncodableValue& field = std::get<ValueList>(fields_)[position];
  if (value) {
    field = std::move(*value);
  } else {
    field = EncodableValue();
  }
}

CoreInitializeResponse::CoreInitializeResponse(std::string name,
                                               CoreFirebaseOptions options,
                                               ValueMap extra_values)
    : CoreInitializeResponse(std::move(name), std::move(options), std::nullopt,
                             std::move(extra_values)) {}

CoreInitializeResponse::CoreInitializeResponse(std::string name,
                                               CoreFirebaseOptions options,
                                               std::optional<bool> extra_flag,
                                               ValueMap extra_values) {
  // The order of the appends sets the positions that the accessors and CheckResponseList use: name
  // 0, options 1, flag 2, map 3.
  ValueList fields;
  fields.reserve(kListSize);
  fields.emplace_back(std::move(name));
  fields.emplace_back(CustomValue(std::move(options)));
  fields.push_back(extra_flag ? EncodableValue(*extra_flag) : EncodableValue());
  fields.emplace_back(std::move(extra_values));
  fields_ = std::move(fields);
}

// The reference points into the custom value held at position 1, so it must not be used after
// set_options replaces that value.
const CoreFirebaseOptions& CoreInitializeResponse::options() const {
  return *std::any_cast<CoreFirebaseOptions>(
      &std::get_if<CustomValue>(&Fields()[1])->value());
}

void CoreInitializeResponse::set_options(CoreFirebaseOptions value) {
  MutableFields()[1] = CustomValue(std::move(value));
}

std::optional<bool> CoreInitializeResponse::extra_flag() const {
  // A stored false is a present flag: the result then holds false and differs from std::nullopt.
  if (const bool* flag = std::get_if<bool>(&Fields()[2])) return *flag;
  return std::nullopt;
}

void CoreInitializeResponse::set_extra_flag(std::optional<bool> value) {
  MutableFields()[2] = value ? EncodableValue(*value) : EncodableValue();
}

CoreInitializeResponse CoreInitializeResponse::FromValueList(
    const ValueList& list) {
  CheckResponseList(list);
  return CoreInitializeResponse(Prefix(list, kListSize));
}

CoreInitializeResponse CoreInitializeResponse::FromValueList(ValueList&& list) {
  CheckResponseList(list);
  return CoreInitializeResponse(Prefix(std::move(list), kListSize));
}

ValueList CoreInitializeResponse::ToValueList() const { return Fields(); }

// Comparing `fields_` directly, as CoreFirebaseOptions does, would make two separately built
// responses with equal contents unequal.
bool operator==(const CoreInitializeResponse& a,
                const CoreInitializeResponse& b) {
  // The options are compared by content (custom values compare by identity).
  return a.name() == b.name() && a.options() == b.options() &&
         a.extra_flag() == b.extra_flag() &&
         a.extra_values() == b.extra_values();
}

const PigeonInternalCodecSerializer&
PigeonInternalCodecSerializer::GetInstance() {
  static const PigeonInternalCodecSerializer instance;
  return instance;
}

void PigeonInternalCodecSerializer::WriteValue(
    const EncodableValue& value, flutter::ByteStreamWriter* stream) const {
  // Each message goes out as its list form, held by the message itself.
  if (const auto* custom = std::get_if<CustomValue>(&value)) {
    // any_cast matches the exact stored type, so a custom value holding anything but the two
    // message types falls through to the standard serializer.
    if (const auto* options =
            std::any_cast<CoreFirebaseOptions>(&custom->value())) {
      stream->WriteByte(kCoreFirebaseOptionsCode);
      WriteValue(options->list_form(), stream);
      return;
    }
    if (const auto* response =
            std::any_cast<CoreInitializeResponse>(&custom->value())) {
      // The code goes out before the body because the reader picks the message type from it.
      stream->WriteByte(kCoreInitializeResponseCode);
      WriteValue(response->list_form(), stream);
      return;
    }
  }
  flutter::StandardCodecSerializer::WriteValue(value, stream);
}

EncodableValue PigeonInternalCodecSerializer::ReadValueOfType(
    uint8_t type, flutter::ByteStreamReader* stream) const {
  // The bodies are read with ReadValue, whose nesting bound also covers
  // chains of custom codes with no list in between; their strings are taken
  // over by the message.
  switch (type) {
    case kCoreFirebaseOptionsCode:
    case kCoreInitializeResponseCode: {
      EncodableValue body = ReadValue(stream);
      // `list` refers into `body`, which stays alive until the return, so its elements can be
      // moved into the message. A body of another kind raises a failure here.
      ValueList& list = ContentAs<ValueList>(body);
      if (type == kCoreFirebaseOptionsCode) {
        return CustomValue(CoreFirebaseOptions::FromValueList(std::move(list)));
      }
      // A nested options message was already decoded while `body` was read, so position 1 holds
      // the custom value that CheckResponseList expects. A plain list of fourteen strings sent
      // there without code 129 is rejected.
      return CustomValue(
          CoreInitializeResponse::FromValueList(std::move(list)));
    }
    default:
      return flutter::StandardCodecSerializer::ReadValueOfType(type, stream);
  }
}

}  // namespace firebase_core_windows
