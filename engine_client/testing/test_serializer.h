// Test helper: a serializer extension with four custom types, shared by the
// codec tests and the codec fuzz target.
//
//   Box    (tag 200): a custom value whose body is any value, so that custom
//                     and standard values nest in each other to any depth.
//   Pair   (tag 201): two int32 values written as the list [first, second];
//                     reading a malformed body throws, as a careless
//                     extension would.
//   Record (tag 202): fields written as their count (the size encoding), then
//                     per field a 1-byte field id and the field's value: an
//                     extension that writes bytes of its own between values.
//   Raw    (tag 203): one byte written as it is, a body that holds no value.

#ifndef ENGINE_CLIENT_TESTING_TEST_SERIALIZER_H_
#define ENGINE_CLIENT_TESTING_TEST_SERIALIZER_H_

#include <any>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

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

struct Record {
  std::vector<flutter::EncodableValue> fields;
};
constexpr uint8_t kRecordTag = 202;

struct Raw {
  uint8_t byte;
};
constexpr uint8_t kRawTag = 203;

inline flutter::EncodableValue MakeBox(flutter::EncodableValue inner) {
  return flutter::CustomValue(Box{std::move(inner)});
}

class TestSerializer : public flutter::StandardCodecSerializer {
 public:
  TestSerializer() = default;

  void WriteValue(const flutter::EncodableValue& value,
                  flutter::ByteStreamWriter* stream) const override {
    if (const auto* custom = std::get_if<flutter::CustomValue>(&value)) {
      const std::any& held = custom->value();
      if (const auto* box = std::any_cast<Box>(&held)) {
        stream->WriteByte(kBoxTag);
        WriteValue(box->inner, stream);
        return;
      }
      if (const auto* pair = std::any_cast<Pair>(&held)) {
        stream->WriteByte(kPairTag);
        WriteValue(flutter::ValueList{pair->first, pair->second}, stream);
        return;
      }
      if (const auto* record = std::any_cast<Record>(&held)) {
        stream->WriteByte(kRecordTag);
        WriteSize(record->fields.size(), stream);
        for (size_t i = 0; i < record->fields.size(); ++i) {
          stream->WriteByte(static_cast<uint8_t>(i));
          WriteValue(record->fields[i], stream);
        }
        return;
      }
      if (const auto* raw = std::any_cast<Raw>(&held)) {
        stream->WriteByte(kRawTag);
        stream->WriteByte(raw->byte);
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
    switch (type) {
      case kBoxTag:
        return flutter::CustomValue(Box{ReadValue(stream)});
      case kPairTag: {
        const flutter::EncodableValue body = ReadValue(stream);
        const auto& list = std::get<flutter::ValueList>(body);
        return flutter::CustomValue(
            Pair{std::get<int32_t>(list.at(0)), std::get<int32_t>(list.at(1))});
      }
      case kRecordTag: {
        Record record;
        const size_t count = ReadSize(stream);
        // A count beyond the message ends with it (at most 256 fields).
        for (size_t i = 0; i < count && i < 256; ++i) {
          stream->ReadByte();  // The field id.
          record.fields.push_back(ReadValue(stream));
        }
        return flutter::CustomValue(std::move(record));
      }
      case kRawTag:
        return flutter::CustomValue(Raw{stream->ReadByte()});
      default:
        return flutter::StandardCodecSerializer::ReadValueOfType(type, stream);
    }
  }
};

}  // namespace test

#endif  // ENGINE_CLIENT_TESTING_TEST_SERIALIZER_H_
