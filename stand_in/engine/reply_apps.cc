/*
 * Decodes a standard-format reply with a serializer that keeps values under type codes of 128 or
 * more as tagged values, then searches the resulting tree for app names. TaggingSerializer wraps
 * each such value in a TaggedValue, and CollectAppNames walks lists and tagged values with a stack
 * of pointers into the decoded reply.
 */
#include "stand_in/engine/reply_apps.h"

#include <memory>
#include <utility>
#include <vector>

#include "engine_client/encodable_value.h"
#include "engine_client/standard_codec.h"

namespace stand_in {
namespace {

constexpr uint8_t kInitializeResponseType = 130;

// A value that came under a type code of 128 or more.
struct TaggedValue {
  uint8_t type;
  flutter::EncodableValue value;
};

class TaggingSerializer : public flutter::StandardCodecSerializer {
 public:
  static const TaggingSerializer& GetInstance() {
    // Never deleted, so the reference stays valid until the process ends.
    static const TaggingSerializer* const instance = new TaggingSerializer();
    return *instance;
  }

 protected:
  flutter::EncodableValue ReadValueOfType(
      uint8_t type, flutter::ByteStreamReader* stream) const override {
    if (type < 128) {
      return flutter::StandardCodecSerializer::ReadValueOfType(type, stream);
    }
    // ReadValue takes the next type code from the stream, so the bytes 130, 12, 1, 7, 1, 'a'
    // become a tag of 130 around a list holding "a".
    return flutter::CustomValue(TaggedValue{type, ReadValue(stream)});
  }
};

bool EndsWith(std::string_view text, std::string_view suffix) {
  // The size test comes first because substr throws when the unsigned difference wraps:
  // "initializeApp" has 13 characters, ".initializeApp" 14.
  return text.size() >= suffix.size() &&
         text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

bool NamesApps(std::string_view channel) {
  return EndsWith(channel, ".initializeApp") ||
         EndsWith(channel, ".initializeCore");
}

void CollectAppNames(const uint8_t* bytes, size_t size,
                     std::set<std::string>* names) {
  if (bytes == nullptr || size == 0) return;
  const std::unique_ptr<flutter::EncodableValue> reply =
      flutter::StandardMessageCodec::GetInstance(
          &TaggingSerializer::GetInstance())
          .DecodeMessage(bytes, size);
  if (!reply) return;
  // Walked without recursion; the decoder bounds the nesting anyway.
  std::vector<const flutter::EncodableValue*> pending = {reply.get()};
  while (!pending.empty()) {
    const flutter::EncodableValue* value = pending.back();
    pending.pop_back();
    if (const auto* list = std::get_if<flutter::ValueList>(value)) {
      for (const flutter::EncodableValue& element : *list) {
        pending.push_back(&element);
      }
    } else if (const auto* custom = std::get_if<flutter::CustomValue>(value)) {
      const auto* tagged = std::any_cast<TaggedValue>(&custom->value());
      if (tagged == nullptr) continue;
      if (tagged->type == kInitializeResponseType) {
        const auto* fields = std::get_if<flutter::ValueList>(&tagged->value);
        if (fields != nullptr && !fields->empty()) {
          const auto* name = std::get_if<std::string>(&fields->front());
          if (name != nullptr && !name->empty()) names->insert(*name);
        }
      }
      // Pushed whatever its code, so that responses nested inside other tagged values are found
      // too.
      pending.push_back(&tagged->value);
    }
  }
}

}  // namespace stand_in
