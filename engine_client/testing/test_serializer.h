// Test helper: a serializer extension with two custom types, shared by the
// codec tests and the codec fuzz target.
//
//   Box  (tag 200): a custom value whose body is any value, so that custom and
//                   standard values nest in each other to any depth.
//   Pair (tag 201): two int32 values written as the list [first, second];
//                   reading a malformed body throws, as a careless extension
//                   would.

#ifndef ENGINE_CLIENT_TESTING_TEST_SERIALIZER_H_
#define ENGINE_CLIENT_TESTING_TEST_SERIALIZER_H_

#include <any>
#include <cstdint>
#include <utility>

#include "engine_client/byte_streams.h"
#include "engine_client/encodable_value.h"
#include "engine_client/standard_codec.h"

namespace test {

struct Box {
  flutter::EncodableValue inner;
};
constexpr uint8_t kBoxTag = 200;

struct Pair {
  int32_t first;
  int32_t second;
};
constexpr uint8_t kPairTag = 201;

inline flutter::EncodableValue MakeBox(flutter::EncodableValue inner) {
  return flutter::CustomValue(Box{std::move(inner)});
}

class TestSerializer : public flutter::StandardCodecSerializer {
 public:
  TestSerializer() = default;

  void WriteValue(const flutter::EncodableValue& value,
                  flutter::ByteStreamWriter* stream) const override {
    if (const auto* custom = std::get_if<flutter::CustomValue>(&value)) {
      if (custom->type() == typeid(Box)) {
        stream->WriteByte(kBoxTag);
        WriteValue(std::any_cast<const Box&>(custom->value()).inner, stream);
        return;
      }
      if (custom->type() == typeid(Pair)) {
        const auto& pair = std::any_cast<const Pair&>(custom->value());
        stream->WriteByte(kPairTag);
        WriteValue(flutter::ValueList{pair.first, pair.second}, stream);
        return;
      }
    }
    flutter::StandardCodecSerializer::WriteValue(value, stream);
  }

  // The codec bound to the one shared instance.
  static const flutter::StandardMessageCodec& Codec() {
    static const TestSerializer serializer;
    return flutter::StandardMessageCodec::GetInstance(&serializer);
  }

 protected:
  flutter::EncodableValue ReadValueOfType(
      uint8_t type, flutter::ByteStreamReader* stream) const override {
    if (type == kBoxTag) return flutter::CustomValue(Box{ReadValue(stream)});
    if (type == kPairTag) {
      const flutter::EncodableValue body = ReadValue(stream);
      const auto& list = std::get<flutter::ValueList>(body);
      return flutter::CustomValue(
          Pair{std::get<int32_t>(list.at(0)), std::get<int32_t>(list.at(1))});
    }
    return flutter::StandardCodecSerializer::ReadValueOfType(type, stream);
  }
};

}  // namespace test

#endif  // ENGINE_CLIENT_TESTING_TEST_SERIALIZER_H_
