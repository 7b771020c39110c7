#include "engine_client/standard_codec.h"

#include <algorithm>
#include <any>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine_client/byte_streams.h"
#include "engine_client/encodable_value.h"
#include "engine_client/testing/minimal_reader.h"
#include "engine_client/testing/minimal_writer.h"
#include "engine_client/testing/test_serializer.h"
#include "gtest/gtest.h"
#include "testing/random.h"
#include "testing/stderr_capture.h"

namespace flutter {
namespace {

using test::Box;
using test::kBoxTag;
using test::MakeBox;
using test::MinimalReader;
using test::MinimalWriter;
using test::Pair;
using test::Raw;
using test::Record;
using test::StderrCapture;
using test::TestSerializer;

constexpr char kInvalidRead[] =
    "Invalid read in StandardCodecByteStreamReader\n";
constexpr char kTooDeepRead[] =
    "Nesting too deep in StandardCodecSerializer::ReadValueOfType\n";
constexpr char kTooDeepReadValue[] =
    "Nesting too deep in StandardCodecSerializer::ReadValue\n";
constexpr char kTooDeepWrite[] =
    "Nesting too deep in StandardCodecSerializer::WriteValue\n";

// Bytes from hex text; spaces are ignored.
std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> bytes;
  int high = -1;
  for (char c : text) {
    if (c == ' ') continue;
    const int digit = (c >= '0' && c <= '9')   ? c - '0'
                      : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                      : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                               : -1;
    EXPECT_GE(digit, 0) << "bad hex digit in " << text;
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<uint8_t>(high * 16 + digit));
      high = -1;
    }
  }
  EXPECT_LT(high, 0) << "odd hex length in " << text;
  return bytes;
}

std::string ToHex(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) text += ' ';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

std::vector<uint8_t> Encode(
    const EncodableValue& value,
    const StandardMessageCodec& codec = StandardMessageCodec::GetInstance()) {
  return *codec.EncodeMessage(value);
}

// `depth` lists nested in each other around `leaf`.
EncodableValue NestedLists(int depth, EncodableValue leaf) {
  EncodableValue value = std::move(leaf);
  for (int i = 0; i < depth; ++i) {
    ValueList list;
    list.push_back(std::move(value));
    value = EncodableValue(std::move(list));
  }
  return value;
}

const StandardMessageCodec& TestCodec() { return TestSerializer::Codec(); }

// Text form of a value that shows the content of custom values, for
// comparing values that hold them (custom values compare by identity).
std::string Describe(const EncodableValue& value) {
  if (const auto* list = std::get_if<ValueList>(&value)) {
    std::string text = "[";
    for (const EncodableValue& element : *list) text += Describe(element) + ",";
    return text + "]";
  }
  if (const auto* map = std::get_if<ValueMap>(&value)) {
    std::string text = "{";
    for (const auto& entry : *map) {
      text += Describe(entry.first) + ":" + Describe(entry.second) + ",";
    }
    return text + "}";
  }
  if (const auto* custom = std::get_if<CustomValue>(&value)) {
    const std::any& held = custom->value();
    if (const auto* box = std::any_cast<Box>(&held)) {
      return "Box(" + Describe(box->inner) + ")";
    }
    if (const auto* pair = std::any_cast<Pair>(&held)) {
      return "Pair(" + std::to_string(pair->first) + "," +
             std::to_string(pair->second) + ")";
    }
    if (const auto* record = std::any_cast<Record>(&held)) {
      std::string text = "Record(";
      for (const EncodableValue& field : record->fields) {
        text += Describe(field) + ",";
      }
      return text + ")";
    }
    if (const auto* raw = std::any_cast<Raw>(&held)) {
      return "Raw(" + std::to_string(raw->byte) + ")";
    }
    return "custom";
  }
  if (const auto* string = std::get_if<std::string>(&value)) {
    return "\"" + *string + "\"";
  }
  if (const auto* number = std::get_if<int32_t>(&value)) {
    return std::to_string(*number);
  }
  if (value.IsNull()) return "null";
  return "alternative " + std::to_string(value.index());
}

struct WireExample {
  const char* name;
  EncodableValue value;
  const char* hex;
};

// Values and their exact bytes, both ways.
std::vector<WireExample> WireExamples() {
  ValueMap letters;
  letters["b"] = int32_t{1};
  letters["a"] = int32_t{2};
  ValueMap mixed_keys;
  mixed_keys["a"] = true;
  mixed_keys[int32_t{1}] = false;
  return {
      {"null", EncodableValue(), "00"},
      {"true", EncodableValue(true), "01"},
      {"false", EncodableValue(false), "02"},
      {"int32", EncodableValue(int32_t{5}), "03 05 00 00 00"},
      {"negative int32", EncodableValue(int32_t{-2}), "03 fe ff ff ff"},
      {"int64", EncodableValue(int64_t{5}), "04 05 00 00 00 00 00 00 00"},
      {"double alone", EncodableValue(1.0),
       "06 00 00 00 00 00 00 00 00 00 00 00 00 00 f0 3f"},
      {"double in a list", EncodableValue(ValueList{1.0}),
       "0c 01 06 00 00 00 00 00 00 00 00 00 00 00 f0 3f"},
      {"empty string", EncodableValue(""), "07 00"},
      {"string", EncodableValue("hi\xc3\xa9"), "07 04 68 69 c3 a9"},
      {"empty list", EncodableValue(ValueList{}), "0c 00"},
      {"empty map", EncodableValue(ValueMap{}), "0d 00"},
      {"byte list", EncodableValue(std::vector<uint8_t>{1, 2, 0xff}),
       "08 03 01 02 ff"},
      {"empty byte list", EncodableValue(std::vector<uint8_t>{}), "08 00"},
      {"int32 list", EncodableValue(std::vector<int32_t>{1, -1}),
       "09 02 00 00 01 00 00 00 ff ff ff ff"},
      {"empty int32 list", EncodableValue(std::vector<int32_t>{}),
       "09 00 00 00"},
      {"int64 list", EncodableValue(std::vector<int64_t>{-1}),
       "0a 01 00 00 00 00 00 00 ff ff ff ff ff ff ff ff"},
      {"double list", EncodableValue(std::vector<double>{1.0, -2.0}),
       "0b 02 00 00 00 00 00 00 00 00 00 00 00 00 f0 3f"
       " 00 00 00 00 00 00 00 c0"},
      {"empty double list", EncodableValue(std::vector<double>{}),
       "0b 00 00 00 00 00 00 00"},
      {"float list", EncodableValue(std::vector<float>{1.0f}),
       "0e 01 00 00 00 00 80 3f"},
      // Padding is counted from the start of the message.
      {"int32 list after a string",
       EncodableValue(ValueList{"a", std::vector<int32_t>{7}}),
       "0c 02 07 01 61 09 01 00 07 00 00 00"},
      {"double after a string", EncodableValue(ValueList{"ab", 0.5}),
       "0c 02 07 02 61 62 06 00 00 00 00 00 00 00 e0 3f"},
      {"true and an empty int32 list",
       EncodableValue(ValueList{true, std::vector<int32_t>{}}),
       "0c 02 01 09 00 00 00 00"},
      // Without the padding of the empty list the reader would skip the
      // second true along with the padding.
      {"empty typed lists between other values",
       EncodableValue(ValueList{true, std::vector<int32_t>{},
                                std::vector<float>{}, true,
                                std::vector<double>{}, "x"}),
       "0c 06 01 09 00 00 00 00 0e 00 00 00 01 0b 00 00 07 01 78"},
      {"map entries in key order", EncodableValue(letters),
       "0d 02 07 01 61 03 02 00 00 00 07 01 62 03 01 00 00 00"},
      {"int32 key before string key", EncodableValue(mixed_keys),
       "0d 02 03 01 00 00 00 02 07 01 61 01"},
      {"nested list and map",
       EncodableValue(ValueList{
           ValueList{}, ValueMap{{EncodableValue(), EncodableValue()}}}),
       "0c 02 0c 00 0d 01 00 00"},
  };
}

TEST(StandardCodecTest, EncodesWireExamples) {
  for (const WireExample& example : WireExamples()) {
    SCOPED_TRACE(example.name);
    StderrCapture capture;
    EXPECT_EQ(ToHex(Encode(example.value)), ToHex(Hex(example.hex)));
    EXPECT_EQ(capture.Finish(), "");
  }
}

TEST(StandardCodecTest, DecodesWireExamples) {
  for (const WireExample& example : WireExamples()) {
    SCOPED_TRACE(example.name);
    const std::vector<uint8_t> bytes = Hex(example.hex);
    StderrCapture capture;
    std::unique_ptr<EncodableValue> decoded =
        StandardMessageCodec::GetInstance().DecodeMessage(bytes);
    const std::string printed = capture.Finish();
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(*decoded, example.value);
    EXPECT_EQ(printed, "");
  }
}

TEST(StandardCodecTest, SizeEncoding) {
  struct Case {
    size_t size;
    const char* size_hex;
  };
  const Case kCases[] = {
      {0, "00"},
      {1, "01"},
      {253, "fd"},
      {254, "fe fe 00"},
      {255, "fe ff 00"},
      {65535, "fe ff ff"},
      {65536, "ff 00 00 01 00"},
      {70000, "ff 70 11 01 00"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.size);
    const std::vector<uint8_t> size_bytes = Hex(c.size_hex);
    const EncodableValue value(std::string(c.size, 'x'));
    const std::vector<uint8_t> encoded = Encode(value);
    ASSERT_EQ(encoded.size(), 1 + size_bytes.size() + c.size);
    EXPECT_EQ(encoded[0], 0x07);
    EXPECT_EQ(
        ToHex(std::vector<uint8_t>(encoded.begin() + 1,
                                   encoded.begin() + 1 + size_bytes.size())),
        ToHex(size_bytes));
    std::unique_ptr<EncodableValue> decoded =
        StandardMessageCodec::GetInstance().DecodeMessage(encoded);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(*decoded, value);
  }
}

TEST(StandardCodecTest, RoundTripsSpecialNumbers) {
  const double kNan = std::numeric_limits<double>::quiet_NaN();
  const EncodableValue value(ValueList{
      kNan, -0.0, std::numeric_limits<double>::infinity(),
      std::numeric_limits<int64_t>::min(), std::numeric_limits<int32_t>::min(),
      std::vector<float>{std::numeric_limits<float>::denorm_min()}});
  std::unique_ptr<EncodableValue> decoded =
      StandardMessageCodec::GetInstance().DecodeMessage(Encode(value));
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(Encode(*decoded), Encode(value));
  const auto& list = std::get<ValueList>(*decoded);
  EXPECT_TRUE(std::isnan(std::get<double>(list[0])));
  EXPECT_TRUE(std::signbit(std::get<double>(list[1])));
}

struct DecodeCase {
  const char* name;
  const char* hex;
  EncodableValue expected;
  std::string printed;
};

// Malformed and unusual input: the value decoded and the lines printed.
std::vector<DecodeCase> DecodeCases() {
  const std::string invalid = kInvalidRead;
  return {
      {"zero bytes", "", EncodableValue(), invalid},
      {"bytes after the value are ignored", "01 ff 0f", EncodableValue(true),
       ""},
      {"tag 5 reads as a string", "05 02 31 32", EncodableValue("12"), ""},
      {"tag 15 is unknown", "0f", EncodableValue(),
       "Unknown type in StandardCodecSerializer::ReadValueOfType: 15\n"},
      {"tag 255 is unknown", "ff 00", EncodableValue(),
       "Unknown type in StandardCodecSerializer::ReadValueOfType: 255\n"},
      {"unknown tag inside a list", "0c 02 10 01",
       EncodableValue(ValueList{EncodableValue(), true}),
       "Unknown type in StandardCodecSerializer::ReadValueOfType: 16\n"},
      {"repeated map key keeps the first",
       "0d 02 07 01 61 03 01 00 00 00 07 01 61 03 02 00 00 00",
       EncodableValue(ValueMap{{"a", int32_t{1}}}), ""},
      {"truncated int32 reads 0", "03 05 00", EncodableValue(int32_t{0}),
       invalid},
      {"truncated int64 reads 0", "04 01", EncodableValue(int64_t{0}), invalid},
      {"truncated double reads 0", "06 00 00", EncodableValue(0.0), invalid},
      {"truncated 16-bit size", "07 fe 05", EncodableValue(""), invalid},
      {"string longer than the message", "07 05 61 62", EncodableValue(""),
       invalid},
      {"string of 4 GiB", "07 ff ff ff ff ff", EncodableValue(""), invalid},
      {"byte list of 4 GiB", "08 ff ff ff ff ff 01 02",
       EncodableValue(std::vector<uint8_t>{}), invalid},
      {"int32 list of 4 G elements", "09 ff ff ff ff ff 00 00 01 02 03 04",
       EncodableValue(std::vector<int32_t>{}), invalid},
      {"int64 list of 4 G elements", "0a ff ff ff ff ff",
       EncodableValue(std::vector<int64_t>{}), invalid},
      {"double list longer than the message",
       "0b 02 00 00 00 00 00 00 00 00 00 00 00 00 f0 3f",
       EncodableValue(std::vector<double>{}), invalid},
      {"float list of 4 G elements", "0e ff ff ff ff ff 00 00",
       EncodableValue(std::vector<float>{}), invalid},
      {"typed list one byte short", "09 01 00 00 01 00 00",
       EncodableValue(std::vector<int32_t>{}), invalid},
      // Empty typed lists as a writer that omits their padding sends them.
      {"unpadded empty typed list at the end", "0c 02 01 09 00",
       EncodableValue(ValueList{true, std::vector<int32_t>{}}), invalid},
      {"unpadded empty int64 list at the end", "0c 02 01 0a 00",
       EncodableValue(ValueList{true, std::vector<int64_t>{}}), invalid},
      {"list of 4 G elements ends with the message", "0c ff ff ff ff ff 01 02",
       EncodableValue(ValueList{true, false}), invalid},
      {"list count beyond the message", "0c 03 01",
       EncodableValue(ValueList{true}), invalid},
      {"map of 4 G entries ends with the message",
       "0d ff ff ff ff ff 07 01 61 01", EncodableValue(ValueMap{{"a", true}}),
       invalid},
      {"map entry without its value", "0d 01 07 01 61",
       EncodableValue(ValueMap{{"a", EncodableValue()}}), invalid},
      // The failed read leaves the position, so the next element starts at
      // the bytes the int32 could not take.
      {"list element cut short", "0c 02 03 01 00",
       EncodableValue(ValueList{int32_t{0}, true}), invalid},
  };
}

TEST(StandardCodecTest, DecodesMalformedInput) {
  for (const DecodeCase& c : DecodeCases()) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = Hex(c.hex);
    // A buffer of its own, so that AddressSanitizer sees any read past it.
    auto exact = std::make_unique<uint8_t[]>(bytes.size() + 1);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    StderrCapture capture;
    std::unique_ptr<EncodableValue> decoded =
        StandardMessageCodec::GetInstance().DecodeMessage(exact.get(),
                                                          bytes.size());
    const std::string printed = capture.Finish();
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(*decoded, c.expected);
    EXPECT_EQ(printed, c.printed);
  }
}

// Decoding any bytes and encoding the value again gives bytes that decode to
// a value with the same encoding.
TEST(StandardCodecTest, ReEncodingIsStable) {
  // [[{"k": []}, ...]]: an empty double list followed by more list elements
  // once its padding is skipped.
  std::string empty_list_then_more = "0c 01 0c 02 0d 01 07 01 6b 0b 00 00";
  for (int i = 0; i < 87; ++i) empty_list_then_more += " 4e";
  empty_list_then_more += " 0c 00";
  // [[Box(Box(...)), ...]] reaching the nesting bound with more elements
  // after it.
  std::string boxes_to_the_bound = "0c 01 0c c8";
  for (int i = 0; i < 115; ++i) boxes_to_the_bound += " c8";
  boxes_to_the_bound += " ff f2 fe f8 01 6b 0b 00 00 0c 00";
  struct Case {
    std::string hex;
    bool extension;
  };
  const Case kCases[] = {
      {empty_list_then_more, false},
      {"0c 03 01 0b 00 00 00 00 00 00 01", false},
      {"0c 03 0e 00 01 02", false},
      {"0d 02 09 00 0e 00 01 02", false},
      {boxes_to_the_bound, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.hex);
    const StandardMessageCodec& codec =
        c.extension ? TestCodec() : StandardMessageCodec::GetInstance();
    StderrCapture capture;  // Malformed input prints; not checked here.
    std::unique_ptr<EncodableValue> value = codec.DecodeMessage(Hex(c.hex));
    ASSERT_NE(value, nullptr);
    const std::vector<uint8_t> first = Encode(*value, codec);
    std::unique_ptr<EncodableValue> again = codec.DecodeMessage(first);
    ASSERT_NE(again, nullptr);
    if (!c.extension) {
      EXPECT_EQ(*again, *value);
    }
    EXPECT_EQ(ToHex(Encode(*again, codec)), ToHex(first));
  }
}

TEST(StandardCodecTest, AbsentMessageDecodesToNullSilently) {
  StderrCapture capture;
  std::unique_ptr<EncodableValue> empty =
      StandardMessageCodec::GetInstance().DecodeMessage(nullptr, 0);
  std::unique_ptr<EncodableValue> sized =
      StandardMessageCodec::GetInstance().DecodeMessage(nullptr, 16);
  EXPECT_EQ(capture.Finish(), "");
  ASSERT_NE(empty, nullptr);
  ASSERT_NE(sized, nullptr);
  EXPECT_TRUE(empty->IsNull());
  EXPECT_TRUE(sized->IsNull());
}

TEST(StandardCodecTest, CustomValueWithoutExtensionTravelsAsNull) {
  StderrCapture capture;
  const std::vector<uint8_t> encoded =
      Encode(EncodableValue(ValueList{CustomValue(7), true}));
  EXPECT_EQ(capture.Finish(),
            "Unhandled custom type in StandardCodecSerializer::WriteValue. "
            "Custom types require codec extensions.\n");
  EXPECT_EQ(ToHex(encoded), "0c 02 00 01");
}

// Serialised forms of `depth` nested lists around null, and of the same lists
// each holding one map entry null → next.
std::vector<uint8_t> NestedListBytes(int depth) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < depth; ++i) {
    bytes.push_back(0x0c);
    bytes.push_back(0x01);
  }
  bytes.push_back(0x00);
  return bytes;
}

TEST(StandardCodecTest, NestingUpToTheBoundDecodes) {
  const int kDepth = StandardCodecSerializer::kMaxNestingDepth;
  StderrCapture capture;
  std::unique_ptr<EncodableValue> decoded =
      StandardMessageCodec::GetInstance().DecodeMessage(
          NestedListBytes(kDepth));
  EXPECT_EQ(capture.Finish(), "");
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(*decoded, NestedLists(kDepth, EncodableValue()));
}

TEST(StandardCodecTest, NestingBeyondTheBoundReadsAsNull) {
  const int kBound = StandardCodecSerializer::kMaxNestingDepth;
  for (int depth : {kBound + 1, 100000}) {
    SCOPED_TRACE(depth);
    StderrCapture capture;
    std::unique_ptr<EncodableValue> decoded =
        StandardMessageCodec::GetInstance().DecodeMessage(
            NestedListBytes(depth));
    EXPECT_EQ(capture.Finish(), kTooDeepRead);
    ASSERT_NE(decoded, nullptr);
    // The list at depth kBound + 1 is null; its body is left unread.
    EXPECT_EQ(*decoded, NestedLists(kBound, EncodableValue()));
  }
}

TEST(StandardCodecTest, DeepMapNestingIsBounded) {
  // {null: {null: {null: ...}}}
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 50000; ++i) {
    bytes.insert(bytes.end(), {0x0d, 0x01, 0x00});
  }
  StderrCapture capture;
  std::unique_ptr<EncodableValue> decoded =
      StandardMessageCodec::GetInstance().DecodeMessage(bytes);
  EXPECT_EQ(capture.Finish(), kTooDeepRead);
  ASSERT_NE(decoded, nullptr);
  int depth = 0;
  for (const EncodableValue* value = decoded.get(); !value->IsNull();
       value = &std::get<ValueMap>(*value).begin()->second) {
    ++depth;
  }
  EXPECT_EQ(depth, StandardCodecSerializer::kMaxNestingDepth);
}

// `depth` maps nested in each other as {null: ...} around `leaf`.
EncodableValue NestedMaps(int depth, EncodableValue leaf) {
  EncodableValue value = std::move(leaf);
  for (int i = 0; i < depth; ++i) {
    value = EncodableValue(ValueMap{{EncodableValue(), std::move(value)}});
  }
  return value;
}

// A list or map deeper than the bound refuses the whole message: it is sent
// as one null, after one line, and reads back as that null.
TEST(StandardCodecTest, NestingBeyondTheBoundRefusesTheMessage) {
  const int kBound = StandardCodecSerializer::kMaxNestingDepth;
  struct Case {
    const char* name;
    EncodableValue value;
    bool refused;
  };
  const Case kCases[] = {
      {"lists up to the bound", NestedLists(kBound, true), false},
      {"lists past the bound", NestedLists(kBound + 1, true), true},
      {"maps up to the bound", NestedMaps(kBound, true), false},
      {"maps past the bound", NestedMaps(kBound + 1, true), true},
      {"a map at the bound inside lists",
       NestedLists(kBound - 1, NestedMaps(1, true)), false},
      {"a map past the bound inside lists",
       NestedLists(kBound, NestedMaps(1, true)), true},
      {"a deep branch after a shallow one",
       ValueList{1, NestedLists(kBound, true), "after"}, true},
      {"two deep branches, one line",
       ValueList{NestedLists(kBound, true), NestedMaps(kBound, true)}, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    StderrCapture capture;
    const std::vector<uint8_t> encoded = Encode(c.value);
    EXPECT_EQ(capture.Finish(), c.refused ? kTooDeepWrite : "");
    std::unique_ptr<EncodableValue> decoded =
        StandardMessageCodec::GetInstance().DecodeMessage(encoded);
    ASSERT_NE(decoded, nullptr);
    if (c.refused) {
      EXPECT_EQ(ToHex(encoded), "00");
      EXPECT_TRUE(decoded->IsNull());
    } else {
      EXPECT_TRUE(*decoded == c.value);
    }
  }
}

TEST(StandardCodecTest, ExtensionValuesNestAtAnyDepth) {
  // [{"k": [Box(Box(5)), Pair(1, -1)]}]
  ValueMap map;
  map["k"] = ValueList{MakeBox(MakeBox(int32_t{5})), CustomValue(Pair{1, -1})};
  const EncodableValue value(ValueList{map});
  const std::vector<uint8_t> encoded = Encode(value, TestCodec());
  EXPECT_EQ(ToHex(encoded),
            "0c 01 0d 01 07 01 6b 0c 02 c8 c8 03 05 00 00 00"
            " c9 0c 02 03 01 00 00 00 03 ff ff ff ff");
  std::unique_ptr<EncodableValue> decoded = TestCodec().DecodeMessage(encoded);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(Describe(*decoded), "[{\"k\":[Box(Box(5)),Pair(1,-1),],},]");
}

TEST(StandardCodecTest, NestingBoundHoldsThroughExtension) {
  // Box(Box(Box(...))): the recursion runs through the extension's
  // ReadValueOfType and ReadValue only.
  {
    const std::vector<uint8_t> bytes(100000, kBoxTag);
    StderrCapture capture;
    std::unique_ptr<EncodableValue> decoded = TestCodec().DecodeMessage(bytes);
    EXPECT_EQ(capture.Finish(), kTooDeepReadValue);
    ASSERT_NE(decoded, nullptr);
    int boxes = 0;
    for (const EncodableValue* value = decoded.get(); !value->IsNull();
         value =
             &std::any_cast<const Box&>(std::get<CustomValue>(*value).value())
                  .inner) {
      ++boxes;
    }
    // All at depth 0: the box that 64 others hold is null.
    EXPECT_EQ(boxes, StandardCodecSerializer::kMaxNestingDepth);
  }
  // Box([Box([...])]): boxes and lists alternate. The first box's list is at
  // depth 0, each list's box one deeper and that box's list one deeper again.
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 50000; ++i)
    bytes.insert(bytes.end(), {kBoxTag, 0x0c, 0x01});
  StderrCapture capture;
  std::unique_ptr<EncodableValue> decoded = TestCodec().DecodeMessage(bytes);
  // The list at the bound is a box's body.
  EXPECT_EQ(capture.Finish(), kTooDeepRead);
  ASSERT_NE(decoded, nullptr);
  int boxes = 0;
  int lists = 0;
  const EncodableValue* value = decoded.get();
  while (!value->IsNull()) {
    if (const auto* list = std::get_if<ValueList>(value)) {
      ++lists;
      value = &list->front();
    } else {
      ++boxes;
      value = &std::any_cast<const Box&>(std::get<CustomValue>(*value).value())
                   .inner;
    }
  }
  // Lists at depths 0, 2, ..., 62, and the boxes around and between them.
  EXPECT_EQ(lists, StandardCodecSerializer::kMaxNestingDepth / 2);
  EXPECT_EQ(boxes, lists + 1);
}

// An extension that writes the strings beginning with "!" under a tag of its
// own, and counts the values the codec hands it.
class BangSerializer : public StandardCodecSerializer {
 public:
  static constexpr uint8_t kBangTag = 240;

  mutable int values_written = 0;
  mutable int values_read = 0;

  void WriteValue(const EncodableValue& value,
                  ByteStreamWriter* stream) const override {
    ++values_written;
    const auto* text = std::get_if<std::string>(&value);
    if (text != nullptr && !text->empty() && (*text)[0] == '!') {
      stream->WriteByte(kBangTag);
      StandardCodecSerializer::WriteValue(EncodableValue(text->substr(1)),
                                          stream);
      return;
    }
    StandardCodecSerializer::WriteValue(value, stream);
  }

 protected:
  EncodableValue ReadValueOfType(uint8_t type,
                                 ByteStreamReader* stream) const override {
    ++values_read;
    if (type == kBangTag) {
      return EncodableValue(
          "!" + std::get<std::string>(StandardCodecSerializer::ReadValueOfType(
                    ReadByteOf(stream), stream)));
    }
    return StandardCodecSerializer::ReadValueOfType(type, stream);
  }

 private:
  static uint8_t ReadByteOf(ByteStreamReader* stream) {
    return stream->ReadByte();
  }
};

// Values in `value`, itself included, counting each key and value of a map.
int CountValues(const EncodableValue& value) {
  int count = 1;
  if (const auto* list = std::get_if<ValueList>(&value)) {
    for (const EncodableValue& element : *list) count += CountValues(element);
  } else if (const auto* map = std::get_if<ValueMap>(&value)) {
    for (const auto& entry : *map) {
      count += CountValues(entry.first) + CountValues(entry.second);
    }
  }
  return count;
}

// Every value nested in lists and maps goes through the extension's virtual
// operations, in the first message and in every one after it, whatever the
// standard values before it and whatever the reader or writer.
TEST(StandardCodecTest, ExtensionSeesEveryNestedValue) {
  struct Case {
    const char* name;
    EncodableValue value;
    const char* hex;
  };
  const Case kCases[] = {
      {"plain strings before marked ones", ValueList{"a", "!b", "c", "!d"},
       "0c 04 07 01 61 f0 07 01 62 07 01 63 f0 07 01 64"},
      {"marked strings in a map", ValueMap{{"k", "!v"}, {"!k", 1}},
       "0d 02 f0 07 01 6b 03 01 00 00 00 07 01 6b f0 07 01 76"},
      {"marked strings in nested lists",
       ValueList{ValueList{"x"}, ValueList{EncodableValue(ValueList{"!y"})},
                 true},
       "0c 03 0c 01 07 01 78 0c 01 0c 01 f0 07 01 79 01"},
  };
  const BangSerializer serializer;
  const StandardMessageCodec& codec =
      StandardMessageCodec::GetInstance(&serializer);
  for (int message = 0; message < 3; ++message) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + ", message " +
                   std::to_string(message));
      serializer.values_written = 0;
      const std::vector<uint8_t> encoded = Encode(c.value, codec);
      EXPECT_EQ(ToHex(encoded), c.hex);
      EXPECT_EQ(serializer.values_written, CountValues(c.value));
      std::vector<uint8_t> other;
      MinimalWriter writer(&other);
      serializer.values_written = 0;
      serializer.WriteValue(c.value, &writer);
      EXPECT_EQ(ToHex(other), c.hex);
      EXPECT_EQ(serializer.values_written, CountValues(c.value));

      serializer.values_read = 0;
      std::unique_ptr<EncodableValue> decoded = codec.DecodeMessage(encoded);
      ASSERT_NE(decoded, nullptr);
      EXPECT_TRUE(*decoded == c.value);
      EXPECT_EQ(serializer.values_read, CountValues(c.value));
      MinimalReader reader(encoded);
      serializer.values_read = 0;
      EXPECT_TRUE(serializer.ReadValue(&reader) == c.value);
      EXPECT_EQ(serializer.values_read, CountValues(c.value));
    }
  }
}

TEST(StandardCodecTest, ExtensionFailureMakesMessageUndecodable) {
  struct Case {
    const char* name;
    const char* hex;
  };
  const Case kCases[] = {
      {"body of the wrong alternative", "c9 07 00"},
      {"body list too short", "c9 0c 01 03 01 00 00 00"},
      {"element of the wrong alternative", "c9 0c 02 03 01 00 00 00 01"},
      {"malformed body deep inside lists",
       "0c 01 0c 01 0c 01 0d 01 00 c9 0c 00"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    StderrCapture capture;
    std::unique_ptr<EncodableValue> decoded =
        TestCodec().DecodeMessage(Hex(c.hex));
    const std::string printed = capture.Finish();
    EXPECT_EQ(decoded, nullptr);
    EXPECT_EQ(printed.rfind("Unable to decode message: ", 0), 0u) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
  }
  // The unwound decode left no nesting behind on this thread.
  StderrCapture capture;
  std::unique_ptr<EncodableValue> decoded = TestCodec().DecodeMessage(
      NestedListBytes(StandardCodecSerializer::kMaxNestingDepth));
  EXPECT_EQ(capture.Finish(), "");
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(*decoded, NestedLists(StandardCodecSerializer::kMaxNestingDepth,
                                  EncodableValue()));
  std::unique_ptr<EncodableValue> pair =
      TestCodec().DecodeMessage(Hex("c9 0c 02 03 01 00 00 00 03 02 00 00 00"));
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(Describe(*pair), "Pair(1,2)");
}

TEST(StandardCodecTest, CodecRegistryReturnsOneCodecPerSerializer) {
  const StandardMessageCodec& standard = StandardMessageCodec::GetInstance();
  EXPECT_EQ(&standard, &StandardMessageCodec::GetInstance(nullptr));
  EXPECT_EQ(&standard, &StandardMessageCodec::GetInstance(
                           &StandardCodecSerializer::GetInstance()));
  EXPECT_EQ(&StandardCodecSerializer::GetInstance(),
            &StandardCodecSerializer::GetInstance());
  EXPECT_NE(&TestCodec(), &standard);
  EXPECT_EQ(&TestCodec(), &TestCodec());

  // First requests from two threads at once agree.
  static const TestSerializer fresh;
  const StandardMessageCodec* from_thread[2] = {nullptr, nullptr};
  std::thread first(
      [&] { from_thread[0] = &StandardMessageCodec::GetInstance(&fresh); });
  std::thread second(
      [&] { from_thread[1] = &StandardMessageCodec::GetInstance(&fresh); });
  first.join();
  second.join();
  EXPECT_NE(from_thread[0], nullptr);
  EXPECT_EQ(from_thread[0], from_thread[1]);
  EXPECT_EQ(from_thread[0], &StandardMessageCodec::GetInstance(&fresh));
}

TEST(ByteBufferStreamReaderTest, FailedReadsChangeNothing) {
  const std::vector<uint8_t> bytes = Hex("0a 0b 0c");
  ByteBufferStreamReader reader(bytes.data(), bytes.size());
  uint8_t destination[4] = {0xee, 0xee, 0xee, 0xee};
  StderrCapture capture;
  reader.ReadBytes(destination, 4);
  EXPECT_EQ(capture.Finish(), kInvalidRead);
  EXPECT_EQ(ToHex({destination, destination + 4}), "ee ee ee ee");
  EXPECT_EQ(reader.RemainingBytes(), 3u);
  reader.ReadBytes(destination, 2);
  EXPECT_EQ(ToHex({destination, destination + 4}), "0a 0b ee ee");
  EXPECT_EQ(reader.ReadByte(), 0x0c);
  EXPECT_EQ(reader.RemainingBytes(), 0u);

  StderrCapture at_end;
  reader.ReadBytes(destination, 0);  // At the end, not past it: no failure.
  EXPECT_EQ(at_end.Finish(), "");
  StderrCapture past_end;
  EXPECT_EQ(reader.ReadByte(), 0);
  reader.ReadAlignment(8);  // Moves past the end without complaint.
  reader.ReadBytes(destination, 0);
  EXPECT_EQ(past_end.Finish(), std::string(kInvalidRead) + kInvalidRead);
  EXPECT_EQ(reader.RemainingBytes(), 0u);
}

TEST(ByteBufferStreamReaderTest, AlignmentCountsFromMessageStart) {
  const std::vector<uint8_t> bytes = Hex("01 02 03 04 05 06 07 08 09 0a");
  ByteBufferStreamReader reader(bytes.data(), bytes.size());
  reader.ReadAlignment(4);  // Already aligned.
  EXPECT_EQ(reader.ReadByte(), 0x01);
  reader.ReadAlignment(4);
  EXPECT_EQ(reader.ReadByte(), 0x05);
  reader.ReadAlignment(8);
  EXPECT_EQ(reader.ReadByte(), 0x09);
  reader.ReadAlignment(0);  // Not a width; ignored.
  EXPECT_EQ(reader.ReadByte(), 0x0a);
}

TEST(ByteBufferStreamReaderTest, ReadInPlaceLendsMessageBytes) {
  const std::vector<uint8_t> bytes = Hex("01 02 03 04");
  ByteBufferStreamReader reader(bytes.data(), bytes.size());
  EXPECT_EQ(reader.ReadByte(), 0x01);
  StderrCapture capture;
  EXPECT_EQ(reader.ReadInPlace(4), nullptr);  // Only three remain.
  EXPECT_EQ(capture.Finish(), "");
  EXPECT_EQ(reader.RemainingBytes(), 3u);
  EXPECT_EQ(reader.ReadInPlace(2), bytes.data() + 1);
  EXPECT_EQ(reader.ReadByte(), 0x04);
  EXPECT_NE(reader.ReadInPlace(0), nullptr);
}

// Records the calls a serializer makes on its writer.
class TracingWriter : public ByteBufferStreamWriter {
 public:
  explicit TracingWriter(std::vector<uint8_t>* buffer)
      : ByteBufferStreamWriter(buffer) {}
  void WriteByte(uint8_t byte) override {
    trace += "B";
    ByteBufferStreamWriter::WriteByte(byte);
  }
  void WriteBytes(const uint8_t* source, size_t count) override {
    trace += "[" + std::to_string(count) + "]";
    ByteBufferStreamWriter::WriteBytes(source, count);
  }
  std::string trace;
};

TEST(StandardCodecTest, WriterCalls) {
  struct Case {
    const char* name;
    EncodableValue value;
    const char* trace;
  };
  const Case kCases[] = {
      // Tag, then seven padding bytes one at a time.
      {"double", EncodableValue(2.5), "BBBBBBBB[8]"},
      {"empty string", EncodableValue(""), "BB"},
      {"string", EncodableValue("abc"), "BB[3]"},
      {"byte list payload in one call",
       EncodableValue(std::vector<uint8_t>(1000, 7)), "BB[2][1000]"},
      {"int32 list", EncodableValue(std::vector<int32_t>{1, 2, 3}), "BBBB[12]"},
      {"empty float list", EncodableValue(std::vector<float>{}), "BBBB"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> buffer;
    TracingWriter writer(&buffer);
    StandardCodecSerializer::GetInstance().WriteValue(c.value, &writer);
    EXPECT_EQ(writer.trace, c.trace);
  }
}

TEST(ByteBufferStreamWriterTest, AlignmentCountsFromBufferStart) {
  std::vector<uint8_t> buffer = {0xaa, 0xbb, 0xcc};
  ByteBufferStreamWriter writer(&buffer);
  writer.WriteAlignment(4);
  EXPECT_EQ(ToHex(buffer), "aa bb cc 00");
  writer.WriteAlignment(4);
  EXPECT_EQ(buffer.size(), 4u);
  writer.WriteByte(0x11);
  writer.WriteAlignment(8);
  EXPECT_EQ(ToHex(buffer), "aa bb cc 00 11 00 00 00");
  writer.WriteBytes(nullptr, 0);
  EXPECT_EQ(buffer.size(), 8u);
}

// `count` boxes nested in each other around `leaf`.
EncodableValue NestedBoxes(int count, EncodableValue leaf) {
  EncodableValue value = std::move(leaf);
  for (int i = 0; i < count; ++i) value = MakeBox(std::move(value));
  return value;
}

// A record of `count` fields, the strings "f0", "f1", ...
EncodableValue NumberedRecord(int count) {
  Record record;
  for (int i = 0; i < count; ++i) {
    record.fields.emplace_back("f" + std::to_string(i));
  }
  return CustomValue(std::move(record));
}

// What the test extension writes for `value` through the library's writer
// and through another writer, each after `raw_before` bytes of its own.
struct Written {
  std::vector<uint8_t> own;
  std::vector<uint8_t> other;
  std::string own_printed;
  std::string other_printed;
};

Written WriteThroughBothWriters(const EncodableValue& value,
                                size_t raw_before) {
  const TestSerializer serializer;
  const std::vector<uint8_t> raw(raw_before, 0xee);
  Written written;
  {
    ByteBufferStreamWriter writer(&written.own);
    writer.WriteBytes(raw.data(), raw.size());
    StderrCapture capture;
    serializer.WriteValue(value, &writer);
    written.own_printed = capture.Finish();
  }
  MinimalWriter writer(&written.other);
  writer.WriteBytes(raw.data(), raw.size());
  StderrCapture capture;
  serializer.WriteValue(value, &writer);
  written.other_printed = capture.Finish();
  return written;
}

// Reads one value from `bytes` after `raw_before` bytes, as the test
// extension reads it; `*left` receives the bytes left unread after it.
EncodableValue ReadBackAfter(const std::vector<uint8_t>& bytes,
                             size_t raw_before, size_t* left,
                             std::string* printed) {
  ByteBufferStreamReader reader(bytes.data(), bytes.size());
  std::vector<uint8_t> raw(raw_before);
  reader.ReadBytes(raw.data(), raw.size());
  StderrCapture capture;
  EncodableValue value = TestSerializer().ReadValue(&reader);
  *printed = capture.Finish();
  *left = reader.RemainingBytes();
  return value;
}

// One nesting rule for writing and reading, whatever the writer: what either
// writer writes is one well-formed value that reads back as exactly what was
// sent. A value that is or holds a list or map beyond the bound is refused as
// a whole: the library's writer sends one null in its place, after one line,
// and so does another writer where the list or map is in lists and maps
// alone; one inside a custom value's body only shows as it is written, and
// another writer, which cannot take back what it wrote, sends a null in its
// place.
TEST(StandardCodecTest, EveryWriterWritesWhatTheReaderReadsBack) {
  const int kBound = StandardCodecSerializer::kMaxNestingDepth;
  const EncodableValue record = NumberedRecord(70);
  const EncodableValue raw_pair =
      ValueList{CustomValue(Raw{test::kRawTag}), CustomValue(Raw{0xc9})};
  // What another writer's in-place null reads back as, where the extension
  // cannot read it.
  const char* const kUnreadable = "unreadable";
  struct Case {
    const char* name;
    EncodableValue value;
    size_t raw_before;
    bool refused;
    // Where another writer refuses in place: what it sends, described.
    std::string other_sent;
  };
  const Case kCases[] = {
      {"a record of 70 fields, each after a field id", record, 0, false, ""},
      {"a record of 70 fields deep in lists", NestedLists(kBound - 1, record),
       0, false, ""},
      {"a value after 100 raw bytes", int32_t{5}, 100, false, ""},
      {"a double in a list after 101 raw bytes", ValueList{0.5}, 101, false,
       ""},
      {"custom values with raw bodies at the bound",
       NestedLists(kBound - 1, raw_pair), 0, false, ""},
      {"boxes up to the bound", NestedBoxes(kBound, int32_t{5}), 0, false, ""},
      {"boxes that cross the bound inside lists",
       NestedLists(kBound - 3, NestedBoxes(4, true)), 0, false, ""},
      {"lists inside boxes up to the bound",
       NestedBoxes(2, NestedLists(kBound - 1, EncodableValue())), 0, false, ""},
      {"a pair's body at the last depth it may have",
       NestedLists(kBound - 2, CustomValue(Pair{1, 2})), 0, false, ""},
      {"lists up to the bound", NestedLists(kBound, true), 0, false, ""},
      {"maps up to the bound", NestedMaps(kBound, true), 0, false, ""},
      {"maps past the bound", NestedMaps(kBound + 1, true), 0, true, ""},
      {"lists past the bound", NestedLists(kBound + 1, true), 0, true, ""},
      {"lists past the bound after 3 raw bytes", NestedLists(kBound + 1, true),
       3, true, ""},
      {"a map value past the bound", ValueMap{{"k", NestedLists(kBound, true)}},
       0, true, ""},
      {"a box's list past the bound",
       NestedLists(kBound, MakeBox(ValueList{1})), 0, true,
       Describe(NestedLists(kBound, MakeBox(EncodableValue())))},
      {"a record field past the bound",
       NestedLists(kBound,
                   CustomValue(Record{{ValueList{1}, EncodableValue(2)}})),
       0, true,
       Describe(NestedLists(kBound, CustomValue(Record{{EncodableValue(),
                                                        EncodableValue(2)}})))},
      {"a pair's body past the bound, after 5 raw bytes",
       NestedLists(kBound - 1, CustomValue(Pair{1, 2})), 5, true, kUnreadable},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Written written = WriteThroughBothWriters(c.value, c.raw_before);
    const std::string raw = ToHex(std::vector<uint8_t>(c.raw_before, 0xee));
    EXPECT_EQ(written.own_printed, c.refused ? kTooDeepWrite : "");
    EXPECT_EQ(written.other_printed, written.own_printed);
    size_t left = 0;
    std::string printed;
    const EncodableValue read =
        ReadBackAfter(written.own, c.raw_before, &left, &printed);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(left, 0u);
    if (!c.refused) {
      EXPECT_EQ(ToHex(written.own), ToHex(written.other));
      EXPECT_EQ(Describe(read), Describe(c.value));
      continue;
    }
    EXPECT_EQ(ToHex(written.own), raw.empty() ? "00" : raw + " 00");
    EXPECT_EQ(Describe(read), "null");
    if (c.other_sent.empty()) {
      EXPECT_EQ(ToHex(written.other), ToHex(written.own));
    } else if (c.other_sent == kUnreadable) {
      EXPECT_THROW(ReadBackAfter(written.other, c.raw_before, &left, &printed),
                   std::exception);
    } else {
      EXPECT_EQ(
          Describe(ReadBackAfter(written.other, c.raw_before, &left, &printed)),
          c.other_sent);
      EXPECT_EQ(left, 0u);
    }
  }
}

// Neither writer can see custom values that an extension writes straight
// into its own custom values (its WriteValue calling itself), so a chain of
// them is written whole; the reader, whose recursion through the extension
// must stay bounded, refuses the part of a chain beyond the bound.
TEST(StandardCodecTest, ChainOfCustomValuesBeyondTheBoundIsRefusedOnReading) {
  const int kBound = StandardCodecSerializer::kMaxNestingDepth;
  const EncodableValue chain = NestedBoxes(kBound + 2, int32_t{5});
  const Written written = WriteThroughBothWriters(chain, 0);
  EXPECT_EQ(ToHex(written.own), ToHex(written.other));
  EXPECT_EQ(written.own_printed, "");
  EXPECT_EQ(written.own.size(), kBound + 2 + 5u);
  size_t left = 0;
  std::string printed;
  const EncodableValue read = ReadBackAfter(written.own, 0, &left, &printed);
  EXPECT_EQ(printed, kTooDeepReadValue);
  EXPECT_EQ(Describe(read), Describe(NestedBoxes(kBound, EncodableValue())));
  // The refused box's tag was read, its body was not.
  EXPECT_EQ(left, 1 + 5u);
}

TEST(StandardCodecTest, ReaderWithTheFourOperationsAloneDecodes) {
  const EncodableValue kValues[] = {
      ValueList{1, "two", 3.0, std::vector<uint8_t>(100000, 4),
                std::vector<double>{5.5, -6.25}, std::vector<int32_t>{},
                ValueMap{{"k", std::vector<float>{7.5f}}}},
      std::string(200000, 'x'),
      NestedLists(StandardCodecSerializer::kMaxNestingDepth, true),
      MakeBox(ValueList{CustomValue(Pair{1, 2})}),
  };
  for (const EncodableValue& value : kValues) {
    SCOPED_TRACE(Describe(value).substr(0, 60));
    const std::vector<uint8_t> encoded = Encode(value, TestCodec());
    MinimalReader reader(encoded);
    StderrCapture capture;
    const TestSerializer serializer;
    const EncodableValue decoded = serializer.ReadValue(&reader);
    EXPECT_EQ(capture.Finish(), "");
    EXPECT_EQ(reader.failed_reads, 0);
    EXPECT_EQ(ToHex(Encode(decoded, TestCodec())), ToHex(encoded));
  }
}

// A byte list of `size` bytes made of runs of `first` and `second` that
// alternate where a reader of unknown size reads its steps: 64 KiB, then as
// much again as was read so far.
std::vector<uint8_t> AlternatingRuns(size_t size, uint8_t first,
                                     uint8_t second) {
  std::vector<uint8_t> bytes;
  size_t run = size_t{64} << 10;
  for (bool even = true; bytes.size() < size; even = !even) {
    bytes.resize(std::min(size, bytes.size() + run), even ? first : second);
    run = std::max(run, bytes.size());
  }
  return bytes;
}

// Reads `encoded` through a MinimalReader with the standard serializer and
// with an extension, and hands each value read, the reader and what was
// printed to `check`.
template <typename Check>
void ReadByMinimalReader(const std::vector<uint8_t>& encoded, Check check) {
  const TestSerializer extension;
  const StandardCodecSerializer* const kSerializers[] = {
      &StandardCodecSerializer::GetInstance(), &extension};
  for (const StandardCodecSerializer* serializer : kSerializers) {
    SCOPED_TRACE(serializer == &extension ? "extension" : "standard");
    MinimalReader reader(encoded);
    StderrCapture capture;
    const EncodableValue decoded = serializer->ReadValue(&reader);
    check(decoded, reader, capture.Finish());
  }
}

TEST(StandardCodecTest, ReaderWithoutRemainingCountReadsValidDataExactly) {
  constexpr size_t kMiB = size_t{1} << 20;
  std::vector<double> doubles(kMiB / sizeof(double));
  std::memset(doubles.data(), 0xa5, kMiB);
  ValueList cycle;
  for (int i = 0; i < 100000; ++i) {
    cycle.push_back(i % 3 == 0 ? EncodableValue() : EncodableValue(i % 3 == 1));
  }
  ValueMap map;
  for (int32_t i = 0; i < 50000; ++i) map[i] = EncodableValue();
  struct Case {
    const char* name;
    EncodableValue value;
  };
  const Case kCases[] = {
      {"1 MiB of 0xa5", std::vector<uint8_t>(kMiB, 0xa5)},
      {"1 MiB of 0x5a", std::vector<uint8_t>(kMiB, 0x5a)},
      {"1 MiB of 0x00", std::vector<uint8_t>(kMiB, 0x00)},
      {"1 MiB of 0xff", std::vector<uint8_t>(kMiB, 0xff)},
      {"runs of 0xa5 and 0x5a on the read steps",
       AlternatingRuns(kMiB, 0xa5, 0x5a)},
      {"runs of 0x00 and 0xff on the read steps",
       AlternatingRuns(kMiB, 0x00, 0xff)},
      {"string of 0xa5", std::string(200000, '\xa5')},
      {"doubles whose bytes are all 0xa5", doubles},
      {"100,000 nulls", ValueList(100000)},
      {"100,000 trues", ValueList(100000, EncodableValue(true))},
      {"null, true and false in turn", cycle},
      {"map of 50,000 entries to null", map},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ReadByMinimalReader(Encode(c.value), [&](const EncodableValue& decoded,
                                             const MinimalReader& reader,
                                             const std::string& printed) {
      EXPECT_EQ(printed, "");
      EXPECT_EQ(reader.failed_reads, 0);
      EXPECT_TRUE(decoded == c.value);
    });
  }
}

TEST(StandardCodecTest, ReaderWithoutRemainingCountStopsAtTheEnd) {
  struct Case {
    const char* name;
    const char* hex;
    // What the message holds before its end; the value read is this or a
    // shorter prefix of it.
    EncodableValue held;
    // A few reads past the end tell it, not one per declared element.
    int most_failed_reads;
  };
  const Case kCases[] = {
      {"byte list of 4 GiB - 1", "08 ff ff ff ff ff 01 02 03",
       std::vector<uint8_t>{}, 1},
      {"string of 4 GiB - 1", "07 ff ff ff ff ff 61", std::string(), 1},
      {"list of 4 Gi - 1 elements", "0c ff ff ff ff ff 01 02 00",
       ValueList{true, false, EncodableValue()}, 200},
      {"map of 4 Gi - 1 entries", "0d ff ff ff ff ff 03 07 00 00 00 01",
       ValueMap{{int32_t{7}, true}}, 200},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ReadByMinimalReader(Hex(c.hex), [&](const EncodableValue& decoded,
                                        const MinimalReader& reader,
                                        const std::string&) {
      EXPECT_GE(reader.failed_reads, 1);
      EXPECT_LE(reader.failed_reads, c.most_failed_reads);
      ASSERT_EQ(decoded.index(), c.held.index());
      if (const auto* list = std::get_if<ValueList>(&decoded)) {
        const auto& held = std::get<ValueList>(c.held);
        ASSERT_LE(list->size(), held.size());
        EXPECT_TRUE(std::equal(list->begin(), list->end(), held.begin()));
      } else if (const auto* entries = std::get_if<ValueMap>(&decoded)) {
        const auto& held = std::get<ValueMap>(c.held);
        ASSERT_LE(entries->size(), held.size());
        EXPECT_TRUE(std::equal(entries->begin(), entries->end(), held.begin()));
      } else {
        EXPECT_TRUE(decoded == c.held);
      }
    });
  }
}

// Bytes of content that `value` holds: strings, byte lists and typed lists,
// those nested in lists, maps and custom values included.
size_t PayloadBytes(const EncodableValue& value) {
  size_t bytes = 0;
  if (const auto* list = std::get_if<ValueList>(&value)) {
    for (const EncodableValue& element : *list) bytes += PayloadBytes(element);
  } else if (const auto* map = std::get_if<ValueMap>(&value)) {
    for (const auto& entry : *map) {
      bytes += PayloadBytes(entry.first) + PayloadBytes(entry.second);
    }
  } else if (const auto* custom = std::get_if<CustomValue>(&value)) {
    if (const auto* box = std::any_cast<Box>(&custom->value())) {
      bytes += PayloadBytes(box->inner);
    }
  } else if (const auto* string = std::get_if<std::string>(&value)) {
    bytes += string->size();
  } else if (const auto* u8 = std::get_if<std::vector<uint8_t>>(&value)) {
    bytes += u8->size();
  } else if (const auto* i32 = std::get_if<std::vector<int32_t>>(&value)) {
    bytes += 4 * i32->size();
  } else if (const auto* i64 = std::get_if<std::vector<int64_t>>(&value)) {
    bytes += 8 * i64->size();
  } else if (const auto* f64 = std::get_if<std::vector<double>>(&value)) {
    bytes += 8 * f64->size();
  } else if (const auto* f32 = std::get_if<std::vector<float>>(&value)) {
    bytes += 4 * f32->size();
  }
  return bytes;
}

// A reader that cannot tell its size holds the decoded value to what it
// delivered, whatever the message declares.
TEST(StandardCodecTest, ReaderWithoutRemainingCountHoldsWhatItDelivered) {
  // A list of 2,000 strings that each declare 65,535 bytes: 8,004 bytes.
  std::vector<uint8_t> declared_strings = {0x0c, 0xfe, 0xd0, 0x07};
  for (int i = 0; i < 2000; ++i) {
    declared_strings.insert(declared_strings.end(), {0x07, 0xfe, 0xff, 0xff});
  }
  // Lists of 4 Gi - 1 elements in each other, each holding a string that
  // declares 4 GiB - 1 bytes after the next list.
  std::vector<uint8_t> nested;
  for (int i = 0; i < 60; ++i) {
    nested.insert(nested.end(), {0x0c, 0xff, 0xff, 0xff, 0xff, 0xff});
  }
  nested.insert(nested.end(), {0x07, 0xff, 0xff, 0xff, 0xff, 0xff, 0x61});
  struct Case {
    const char* name;
    std::vector<uint8_t> message;
  };
  const Case kCases[] = {
      {"2,000 strings that declare 64 KiB each", declared_strings},
      {"a string that declares 4 GiB", Hex("07 ff ff ff ff ff 61 62")},
      {"byte lists that declare 64 KiB, 1 MiB and 4 GiB",
       Hex("0c 03 08 fe ff ff 08 ff 00 00 10 00 08 ff ff ff ff ff 01")},
      {"doubles that declare 4 Gi elements",
       Hex("0b ff ff ff ff ff 00 00 01 02 03 04 05 06 07 08")},
      {"nested lists and a string that declare 4 Gi each", nested},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ReadByMinimalReader(c.message,
                        [&](const EncodableValue& decoded,
                            const MinimalReader& reader, const std::string&) {
                          EXPECT_GE(reader.failed_reads, 1);
                          EXPECT_LE(PayloadBytes(decoded), c.message.size());
                        });
  }
}

// Decoding through such a reader is a function of the bytes: the same bytes
// give the same value every time, and elements read past the end are null,
// as nulls on the wire are, until the reader is found to be past its end.
TEST(StandardCodecTest, ReaderWithoutRemainingCountDecodesTheSameBytesAlike) {
  ValueList nulls_and_true(64);
  nulls_and_true.push_back(true);
  struct Case {
    const char* name;
    std::vector<uint8_t> message;
    EncodableValue expected;
  };
  std::vector<uint8_t> sixty_four_nulls = Hex("0c ff ff ff ff ff");
  sixty_four_nulls.insert(sixty_four_nulls.end(), 64, 0x00);
  std::vector<uint8_t> then_true = sixty_four_nulls;
  then_true.push_back(0x01);
  const Case kCases[] = {
      {"a list of 6 holding 1", Hex("0c 06 01"),
       ValueList{true, EncodableValue(), EncodableValue(), EncodableValue(),
                 EncodableValue(), EncodableValue()}},
      {"a map of 3 holding none", Hex("0d 03"),
       ValueMap{{EncodableValue(), EncodableValue()}}},
      {"a list of 4 Gi - 1 holding 4", Hex("0c ff ff ff ff ff 01 02 00 01"),
       ValueList{true, false, EncodableValue(), true}},
      {"a map of 4 Gi - 1 holding 1",
       Hex("0d ff ff ff ff ff 03 07 00 00 00 01"),
       ValueMap{{int32_t{7}, true}}},
      {"a map of 4 Gi - 1 holding a null key", Hex("0d ff ff ff ff ff 00 01"),
       ValueMap{{EncodableValue(), true}}},
      // Nulls that the reader may not have delivered are not kept.
      {"a list of 4 Gi - 1 holding 64 nulls", sixty_four_nulls, ValueList{}},
      {"a list of 4 Gi - 1 holding 64 nulls and true", then_true,
       nulls_and_true},
      {"a string of 5 holding 1", Hex("07 05 61"), std::string(5, '\0')},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    for (int time = 0; time < 3; ++time) {
      ReadByMinimalReader(
          c.message, [&](const EncodableValue& decoded, const MinimalReader&,
                         const std::string&) {
            EXPECT_TRUE(decoded == c.expected) << Describe(decoded);
          });
    }
  }
}

// A reader written to the four operations that records the byte counts it
// is asked to read with ReadBytes.
class RecordingReader : public MinimalReader {
 public:
  using MinimalReader::MinimalReader;

  void ReadBytes(uint8_t* destination, size_t count) override {
    counts.push_back(count);
    MinimalReader::ReadBytes(destination, count);
  }

  std::vector<size_t> counts;
};

std::string Counts(const std::vector<size_t>& counts) {
  std::string text;
  for (size_t count : counts) {
    if (!text.empty()) text += ' ';
    text += std::to_string(count);
  }
  return text;
}

// Payloads of 16 bytes or more are read in steps, each checked: one that was
// not delivered makes the payload empty, as the library's reader reads a
// payload longer than the rest of its message; a shorter payload is read in
// one piece and keeps its declared length. A null element after 64 nulls in
// a row is read as a probe.
TEST(StandardCodecTest, ReaderWithoutRemainingCountReadsInSteps) {
  // A string of `declared` bytes holding `held` of them.
  const auto string_of = [](size_t declared, size_t held) {
    std::vector<uint8_t> message = {0x07, 0xfe,
                                    static_cast<uint8_t>(declared & 0xff),
                                    static_cast<uint8_t>(declared >> 8)};
    message.insert(message.end(), held, 'x');
    return message;
  };
  const auto nulls_then_true = [](size_t nulls) {
    ValueList list(nulls);
    list.push_back(true);
    return Encode(list);
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> message;
    // What the library's reader reads, where the two differ.
    std::optional<EncodableValue> differs;
    // The ReadBytes counts after the size.
    const char* counts;
  };
  const Case kCases[] = {
      {"a string of 15 holding 14", string_of(15, 14), std::string(15, '\0'),
       "2 15"},
      {"a string of 16 holding 15", string_of(16, 15), std::nullopt, "2 16"},
      {"a string of 16", string_of(16, 16), std::nullopt, "2 16"},
      {"a double list of 1 holding none", Hex("0b 01 00 00 00 00 00 00"),
       std::vector<double>{0.0}, "8"},
      {"a double list of 2 holding 1",
       Hex("0b 02 00 00 00 00 00 00 00 00 00 00 00 00 f0 3f"), std::nullopt,
       "16"},
      {"a string of 1,039: one step", string_of(1039, 1039), std::nullopt,
       "2 1039"},
      {"a string of 1,040: two steps", string_of(1040, 1040), std::nullopt,
       "2 1024 16"},
      {"a string of 1,040 holding 1,039", string_of(1040, 1039), std::nullopt,
       "2 1024 16"},
      {"a string of 4,096: steps as large as what was read",
       string_of(4096, 4096), std::nullopt, "2 1024 1024 2048"},
      {"63 nulls and true: no probe", nulls_then_true(63), std::nullopt, ""},
      {"64 nulls and true: a probe", nulls_then_true(64), std::nullopt, "1"},
      {"128 nulls and true: a probe, then 63 nulls", nulls_then_true(128),
       std::nullopt, "1"},
      {"129 nulls and true: two probes", nulls_then_true(129), std::nullopt,
       "1 1"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    StderrCapture quiet;
    std::unique_ptr<EncodableValue> library =
        StandardMessageCodec::GetInstance().DecodeMessage(c.message);
    quiet.Finish();
    ASSERT_NE(library, nullptr);
    RecordingReader reader(c.message);
    const EncodableValue decoded =
        StandardCodecSerializer::GetInstance().ReadValue(&reader);
    EXPECT_TRUE(decoded == c.differs.value_or(*library)) << Describe(decoded);
    // The size's 16 bits, when it has them, are a read of its own.
    std::vector<size_t> counts = reader.counts;
    if (c.message.size() > 1 && c.message[0] == 0x0c) {
      // A list's count fits its one byte or takes two more.
      counts.erase(counts.begin(),
                   counts.begin() + (c.message[1] == 0xfe ? 1 : 0));
    }
    EXPECT_EQ(Counts(counts), c.counts);
  }
}

}  // namespace
}  // namespace flutter
