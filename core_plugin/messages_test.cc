/*
 * Checks how CoreFirebaseOptions and CoreInitializeResponse travel as custom values of the
 * standard message codec: 129 and a list of 14 for options, 130 and a list of 4 for a response.
 * Encode and Codec() run the whole codec, which answers a malformed body with an empty pointer,
 * while ReadWithSerializer bypasses it so that FailureOf can compare the failure text. Many
 * expectations rest on Ksap() and its byte form kKsapBytes, so the two must change together. Later
 * tests cover nesting depth and run subclasses of the serializer beside it to check that nested
 * values pass through its virtual methods.
 */
#include "core_plugin/messages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core_plugin/protocol_failure.h"
#include "engine_client/byte_streams.h"
#include "engine_client/standard_codec.h"
#include "testing/stderr_capture.h"

namespace firebase_core_windows {
namespace {

using flutter::CustomValue;
using flutter::EncodableValue;
using flutter::ValueList;
using flutter::ValueMap;
using Bytes = std::vector<uint8_t>;

const flutter::StandardMessageCodec& Codec() {
  return flutter::StandardMessageCodec::GetInstance(
      &PigeonInternalCodecSerializer::GetInstance());
}

Bytes Encode(const EncodableValue& value) {
  // Even a value refused for its depth yields bytes, the single null 0x00, so a caller cannot tell
  // from the pointer alone that writing failed.
  return *Codec().EncodeMessage(value);
}

// Reads one value with the serializer itself, so that a failure raised by the
// extension is seen before any codec catches it.
EncodableValue ReadWithSerializer(const Bytes& bytes) {
  flutter::ByteBufferStreamReader reader(bytes.data(), bytes.size());
  return PigeonInternalCodecSerializer::GetInstance().ReadValue(&reader);
}

// The failure text raised by `read`, or "" when nothing was raised.
template <typename Read>
std::string FailureOf(Read&& read) {
  // Only ProtocolFailure is caught. A standard library exception that reaches this point escapes
  // and fails the test, so a table row cannot pass on a text that merely looks the same.
  try {
    read();
  } catch (const ProtocolFailure& failure) {
    return failure.what();
  }
  return "";
}

// Each required field gets its own letter, so that two swapped positions change the bytes. The ten
// optional fields stay unset.
CoreFirebaseOptions Ksap() { return CoreFirebaseOptions("k", "a", "s", "p"); }

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// 129, list of 14: k, a, s, p, then ten nulls.
const Bytes kKsapBytes = {0x81, 0x0C, 0x0E, 0x07, 0x01, 'k', 0x07, 0x01, 'a',
                          0x07, 0x01, 's',  0x07, 0x01, 'p', 0,    0,    0,
                          0,    0,    0,    0,    0,    0,   0};

// The full message is 25 bytes: 3 for the code, the list tag and the count, 4 strings of 3 bytes
// each, and 10 nulls of one byte.
TEST(CoreFirebaseOptionsTest, RequiredFieldsOnlyEncodeAsFourteenElements) {
  EXPECT_EQ(Encode(CustomValue(Ksap())), kKsapBytes);

  std::unique_ptr<EncodableValue> decoded = Codec().DecodeMessage(kKsapBytes);
  ASSERT_TRUE(decoded);
  const auto& custom = std::get<CustomValue>(*decoded);
  // Checked before the cast below, which would throw on another type and end the test with a less
  // direct message.
  ASSERT_EQ(custom.type(), typeid(CoreFirebaseOptions));
  EXPECT_EQ(std::any_cast<const CoreFirebaseOptions&>(custom.value()), Ksap());
}

TEST(CoreFirebaseOptionsTest, AbsentOptionalsAreNullAndConvertBack) {
  const ValueList list = Ksap().ToValueList();
  ASSERT_EQ(list.size(), 14u);
  EXPECT_EQ(list[0], EncodableValue("k"));
  EXPECT_EQ(list[3], EncodableValue("p"));
  // Absent optionals still take up their positions, so the list keeps its length and a later field
  // never moves forward.
  for (size_t i = 4; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(list[i].IsNull());
  }
  const CoreFirebaseOptions back = CoreFirebaseOptions::FromValueList(list);
  EXPECT_EQ(back, Ksap());
  EXPECT_FALSE(back.database_url().has_value());
}

// An empty string and an absent one must stay apart: the first is written as 0x07 0x00, the second
// as a single 0x00. That is why the message is one byte longer than kKsapBytes, 26 instead of 25.
TEST(CoreFirebaseOptionsTest, EmptyOptionalStringIsPresent) {
  CoreFirebaseOptions options = Ksap();
  options.set_storage_bucket("");
  const Bytes bytes = Encode(CustomValue(options));
  // Element 6 follows k, a, s, p (3 bytes each) and two nulls.
  const size_t element_6 = 3 + 4 * 3 + 2;
  // Guards the two reads below, at offsets 17 and 18.
  ASSERT_GT(bytes.size(), element_6 + 1);
  EXPECT_EQ(bytes[element_6], 0x07);
  EXPECT_EQ(bytes[element_6 + 1], 0x00);
  EXPECT_EQ(bytes.size(), kKsapBytes.size() + 1);

  const EncodableValue decoded = ReadWithSerializer(bytes);
  const auto& back = std::any_cast<const CoreFirebaseOptions&>(
      std::get<CustomValue>(decoded).value());
  ASSERT_TRUE(back.storage_bucket().has_value());
  EXPECT_EQ(*back.storage_bucket(), "");
  EXPECT_EQ(back, options);
}

// Every position gets a different text, f0 to f13. A round trip alone would miss two fields
// swapped in both directions; comparing each element with its own index catches that.
TEST(CoreFirebaseOptionsTest, EveryFieldKeepsItsPosition) {
  CoreFirebaseOptions options("f0", "f1", "f2", "f3");
  options.set_extra_4("f4");
  options.set_database_url("f5");
  options.set_storage_bucket("f6");
  options.set_extra_7("f7");
  options.set_tracking_id("f8");
  options.set_extra_9("f9");
  options.set_extra_10("f10");
  options.set_extra_11("f11");
  options.set_extra_12("f12");
  options.set_extra_13("f13");
  const ValueList list = options.ToValueList();
  ASSERT_EQ(list.size(), 14u);
  for (size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list[i], EncodableValue("f" + std::to_string(i)));
  }
  EXPECT_EQ(CoreFirebaseOptions::FromValueList(list), options);

  // Assigning nullopt must clear a field that was set before, and not leave the old text in the
  // list.
  options.set_extra_13(std::nullopt);
  EXPECT_TRUE(options.ToValueList()[13].IsNull());
}

TEST(CoreInitializeResponseTest, ByteExample) {
  const CoreInitializeResponse response("x", Ksap(), ValueMap{});
  // The pieces are 6, 25 and 3 bytes. The first ends with the name, the second is the complete
  // options message with its own 129, and the last holds a null for the absent flag and an empty
  // map.
  const Bytes expected = Concat(
      {{0x82, 0x0C, 0x04, 0x07, 0x01, 'x'}, kKsapBytes, {0x00, 0x0D, 0x00}});
  EXPECT_EQ(Encode(CustomValue(response)), expected);

  const EncodableValue decoded = ReadWithSerializer(expected);
  const auto& custom = std::get<CustomValue>(decoded);
  ASSERT_EQ(custom.type(), typeid(CoreInitializeResponse));
  EXPECT_EQ(std::any_cast<const CoreInitializeResponse&>(custom.value()),
            response);
}

TEST(CoreInitializeResponseTest, DatabaseUrlIsElementFiveOfNestedOptions) {
  CoreFirebaseOptions options = Ksap();
  options.set_database_url("https://d");
  const CoreInitializeResponse response("x", options, ValueMap{});

  const ValueList list = response.ToValueList();
  ASSERT_EQ(list.size(), 4u);
  const auto& nested = std::any_cast<const CoreFirebaseOptions&>(
      std::get<CustomValue>(list[1]).value());
  const ValueList nested_list = nested.ToValueList();
  EXPECT_EQ(nested_list[5], EncodableValue("https://d"));
  for (size_t i = 4; i < nested_list.size(); ++i) {
    // Position 5 was compared above; the other nine optional positions must have stayed null.
    if (i == 5) continue;
    SCOPED_TRACE(i);
    EXPECT_TRUE(nested_list[i].IsNull());
  }

  // On the wire the nested options go out under 129 again, the URL right
  // after the null of position 4.
  const Bytes bytes = Encode(CustomValue(response));
  const Bytes nested_prefix = {0x81, 0x0C, 0x0E, 0x07, 0x01, 'k',  0x07,
                               0x01, 'a',  0x07, 0x01, 's',  0x07, 0x01,
                               'p',  0x00, 0x07, 0x09, 'h',  't',  't'};
  ASSERT_GE(bytes.size(), 6 + nested_prefix.size());
  EXPECT_EQ(Bytes(bytes.begin() + 6, bytes.begin() + 6 + nested_prefix.size()),
            nested_prefix);
}

TEST(CoreInitializeResponseTest, FlagAndExtraValuesRoundTrip) {
  CoreFirebaseOptions options = Ksap();
  options.set_tracking_id("t");
  // The map mixes a string key with an integer key, and its second value is an empty list, so keys
  // and values of several kinds must survive the trip.
  const CoreInitializeResponse response(
      "app", options, true,
      ValueMap{{EncodableValue("n"), EncodableValue(int32_t{7})},
               {EncodableValue(int32_t{1}), EncodableValue(ValueList{})}});
  const std::unique_ptr<EncodableValue> decoded =
      Codec().DecodeMessage(Encode(CustomValue(response)));
  ASSERT_TRUE(decoded);
  const auto& back = std::any_cast<const CoreInitializeResponse&>(
      std::get<CustomValue>(*decoded).value());
  EXPECT_EQ(back, response);
  // Compared as an optional, so an absent flag fails here just as a false one does.
  EXPECT_EQ(back.extra_flag(), std::optional<bool>(true));
}

TEST(CoreInitializeResponseTest, CopiesOwnTheirOptions) {
  CoreInitializeResponse original("x", Ksap(), ValueMap{});
  CoreInitializeResponse copy = original;
  // Equal content is not enough: two responses sharing one options object would also compare
  // equal, and set_options or a later change could then reach both.
  EXPECT_NE(&copy.options(), &original.options());
  copy.set_options(CoreFirebaseOptions("1", "2", "3", "4"));
  EXPECT_EQ(original.options(), Ksap());

  CoreInitializeResponse assigned("y", CoreFirebaseOptions("", "", "", ""),
                                  ValueMap{});
  // Assignment replaces options that the target already owned, a different path from the copy
  // constructor above.
  assigned = original;
  EXPECT_EQ(assigned, original);
  EXPECT_NE(&assigned.options(), &original.options());

  const CoreFirebaseOptions* held = &original.options();
  CoreInitializeResponse moved = std::move(original);
  // A move hands over the options object itself, so a reference taken from options() before the
  // move stays good as long as the new owner keeps that object.
  EXPECT_EQ(&moved.options(), held);
}

// Lets a table row mix strings, numbers and maps, each converted to an EncodableValue on its own.
ValueList List(std::initializer_list<EncodableValue> values) {
  return ValueList(values);
}

ValueList KsapList() { return Ksap().ToValueList(); }

TEST(CoreFirebaseOptionsTest, FromValueListFailures) {
  ValueList int_api_key = KsapList();
  int_api_key[0] = EncodableValue(int32_t{1});
  ValueList null_project = KsapList();
  null_project[3] = EncodableValue();
  ValueList bool_optional = KsapList();
  bool_optional[13] = EncodableValue(true);
  ValueList thirteen = KsapList();
  thirteen.pop_back();
  // Both wrong in kind at position 1 and too short at position 2. The expected text is that of the
  // wrong kind, which shows that positions are read in ascending order.
  ValueList wrong_before_short = List({"k", int32_t{2}});
  ValueList fifteen = KsapList();
  // The added element sits at index 14, just past the last one that is read.
  fifteen.emplace_back(int32_t{99});

  // A present element of the wrong kind and a missing element raise different texts. Leaving out
  // trailing nulls is therefore not the same as sending them: four elements fail although all the
  // required fields are there.
  const struct {
    const char* name;
    ValueList list;
    std::string failure;  // "" when the list converts.
  } kCases[] = {
      {"required field not a string", int_api_key, kBadVariantAccess},
      {"required field null", null_project, kBadVariantAccess},
      {"optional field a bool", bool_optional, kBadVariantAccess},
      {"empty list", {}, kInvalidVectorSubscript},
      {"only required fields", List({"k", "a", "s", "p"}),
       kInvalidVectorSubscript},
      {"thirteen elements", thirteen, kInvalidVectorSubscript},
      {"wrong kind before the end", wrong_before_short, kBadVariantAccess},
      {"extra elements ignored", fifteen, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FailureOf([&] { CoreFirebaseOptions::FromValueList(c.list); }),
              c.failure);
  }
}

TEST(CoreInitializeResponseTest, FromValueListFailures) {
  const EncodableValue options{CustomValue(Ksap())};
  const EncodableValue response_value{
      CustomValue(CoreInitializeResponse("x", Ksap(), ValueMap{}))};
  // Rows with two faults pin down the order of the checks, since only the first fault is reported.
  // The map at position 3 comes before the type held at position 1, and that type before the name
  // at position 0. Reordering the reads would change which text is raised. A three-element list
  // fails on its missing map.
  const struct {
    const char* name;
    ValueList list;
    std::string failure;
  } kCases[] = {
      {"valid", List({"x", options, EncodableValue(), ValueMap{}}), ""},
      {"valid with flag", List({"x", options, false, ValueMap{}}), ""},
      {"element 3 not a map", List({"x", options, EncodableValue(), "m"}),
       kBadVariantAccess},
      {"element 1 not custom", List({"x", "o", EncodableValue(), ValueMap{}}),
       kBadVariantAccess},
      {"element 1 holds a response",
       List({"x", response_value, EncodableValue(), ValueMap{}}), kBadAnyCast},
      {"element 1 holds an int",
       List(
           {"x", EncodableValue(CustomValue(5)), EncodableValue(), ValueMap{}}),
       kBadAnyCast},
      {"map checked before the held type",
       List({"x", response_value, EncodableValue(), EncodableValue()}),
       kBadVariantAccess},
      {"held type checked before the name",
       List({int32_t{1}, response_value, EncodableValue(), ValueMap{}}),
       kBadAnyCast},
      {"name not a string",
       List({int32_t{1}, options, EncodableValue(), ValueMap{}}),
       kBadVariantAccess},
      {"flag not a bool", List({"x", options, "yes", ValueMap{}}),
       kBadVariantAccess},
      {"empty list", {}, kInvalidVectorSubscript},
      {"three elements", List({"x", options, EncodableValue()}),
       kInvalidVectorSubscript},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FailureOf([&] { CoreInitializeResponse::FromValueList(c.list); }),
              c.failure);
  }
}

TEST(PigeonInternalCodecSerializerTest, MalformedBodiesRaise) {
  // Here the failures start from bytes, so the serializer has to read the body before it can
  // convert it. A message ending right after 129 is expected to raise the same text as a null
  // body. The short list has a valid string at position 0 and fails at position 1.
  const struct {
    const char* name;
    Bytes bytes;
    std::string failure;
  } kCases[] = {
      {"129 with a string body", {0x81, 0x07, 0x01, 'k'}, kBadVariantAccess},
      {"130 with a null body", {0x82, 0x00}, kBadVariantAccess},
      {"129 with a short list",
       {0x81, 0x0C, 0x01, 0x07, 0x00},
       kInvalidVectorSubscript},
      {"129 at the end of the message", {0x81}, kBadVariantAccess},
      {"130 whose options are a response",
       Concat({{0x82, 0x0C, 0x04, 0x07, 0x01, 'x'},
               Encode(CustomValue(CoreInitializeResponse("y", Ksap(), {}))),
               {0x00, 0x0D, 0x00}}),
       kBadAnyCast},
      {"130 whose options are a list",
       Concat({{0x82, 0x0C, 0x04, 0x07, 0x01, 'x'},
               {0x0C, 0x00},
               {0x00, 0x0D, 0x00}}),
       kBadVariantAccess},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    test::StderrCapture captured_stderr;
    EXPECT_EQ(FailureOf([&] { ReadWithSerializer(c.bytes); }), c.failure);
    captured_stderr.Finish();
  }
}

// The first malformed body of the table above, sent through the codec this time: the failure does
// not reach the caller, who gets an empty pointer instead.
TEST(PigeonInternalCodecSerializerTest, CodecAnswersNoneForMalformedBody) {
  test::StderrCapture captured_stderr;
  const std::unique_ptr<EncodableValue> decoded =
      Codec().DecodeMessage(Bytes{0x81, 0x07, 0x01, 'k'});
  captured_stderr.Finish();
  EXPECT_FALSE(decoded);
}

TEST(PigeonInternalCodecSerializerTest, OtherCodesAreStandard) {
  // 128 and 131 lie directly outside the two codes of this serializer and must decode to null.
  // That is a decoded value, not the empty pointer given for a malformed body.
  const struct {
    const char* name;
    Bytes bytes;
    EncodableValue value;
  } kCases[] = {
      {"int32", {0x03, 0x05, 0x00, 0x00, 0x00}, EncodableValue(int32_t{5})},
      {"string", {0x07, 0x01, 'k'}, EncodableValue("k")},
      {"list of options", Concat({{0x0C, 0x02, 0x00}, kKsapBytes}),
       EncodableValue()},  // Checked below.
      {"tag 128", {0x80, 0x01}, EncodableValue()},
      {"tag 131", {0x83}, EncodableValue()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    test::StderrCapture captured_stderr;
    const std::unique_ptr<EncodableValue> decoded =
        Codec().DecodeMessage(c.bytes);
    captured_stderr.Finish();
    ASSERT_TRUE(decoded);
    // This row is checked element by element, and its value in the table goes unread. The null
    // before the options shows that reading resumes correctly at a custom code inside a standard
    // list.
    if (std::string(c.name) == "list of options") {
      const auto& list = std::get<ValueList>(*decoded);
      ASSERT_EQ(list.size(), 2u);
      EXPECT_TRUE(list[0].IsNull());
      EXPECT_EQ(std::any_cast<const CoreFirebaseOptions&>(
                    std::get<CustomValue>(list[1]).value()),
                Ksap());
    } else {
      EXPECT_EQ(*decoded, c.value);
    }
  }
}

TEST(PigeonInternalCodecSerializerTest, UnknownCustomTypeIsWrittenAsNull) {
  test::StderrCapture captured_stderr;
  // The rest of the message survives an unknown type: the list keeps its count of one, with a null
  // in that place.
  const Bytes bytes = Encode(ValueList{CustomValue(std::string("other"))});
  const std::string error = captured_stderr.Finish();
  EXPECT_EQ(bytes, (Bytes{0x0C, 0x01, 0x00}));
  EXPECT_NE(error.find("Unhandled custom type in "
                       "StandardCodecSerializer::WriteValue. Custom types "
                       "require codec extensions."),
            std::string::npos)
      << error;
}

TEST(PigeonInternalCodecSerializerTest, DeepChainOfCustomCodesIsRefused) {
  // Each 129 starts another body without any list in between.
  const Bytes chain(200000, 0x81);
  test::StderrCapture captured_stderr;
  EXPECT_FALSE(Codec().DecodeMessage(chain));
  // The same chain between lists.
  Bytes mixed;
  for (int i = 0; i < 50000; ++i) {
    // The first element of each four-element list is the next 130, so every round adds a response
    // and a list, 100000 levels in all.
    mixed.insert(mixed.end(), {0x82, 0x0C, 0x04});
  }
  EXPECT_FALSE(Codec().DecodeMessage(mixed));
  captured_stderr.Finish();
}

// At any depth, options and responses are written so that they read back as
// they were, or the message is refused as a whole and reads back as null.
TEST(PigeonInternalCodecSerializerTest, WhatIsWrittenAtAnyDepthReadsBack) {
  // The bound counts every level, lists and custom values alike. With kBound - 2 lists around
  // them, the options and their body take the last two levels. A response needs four: itself, its
  // body, the options in it and their body.
  const int kBound = flutter::StandardCodecSerializer::kMaxNestingDepth;
  const struct {
    const char* name;
    EncodableValue leaf;
    // The most lists around it that leave its deepest list within the bound.
    int deepest;
  } kCases[] = {
      // Its body, a list, is one level below it.
      {"options", CustomValue(Ksap()), kBound - 2},
      // The options' body is three levels below the response.
      {"response", CustomValue(CoreInitializeResponse("x", Ksap(), ValueMap{})),
       kBound - 4},
  };
  for (const auto& c : kCases) {
    // Five depths are tried for each leaf: three that must round trip and two that must be
    // refused.
    for (int depth = c.deepest - 2; depth <= c.deepest + 2; ++depth) {
      SCOPED_TRACE(std::string(c.name) + " in " + std::to_string(depth) +
                   " lists");
      EncodableValue value = c.leaf;
      // Wraps from the inside out, so the leaf ends up below exactly `depth` lists.
      for (int i = 0; i < depth; ++i) {
        ValueList list;
        list.push_back(std::move(value));
        value = EncodableValue(std::move(list));
      }
      test::StderrCapture captured_stderr;
      const Bytes written = Encode(value);
      const std::unique_ptr<EncodableValue> read =
          Codec().DecodeMessage(written);
      const std::string printed = captured_stderr.Finish();
      ASSERT_NE(read, nullptr) << printed;
      // Refusal covers the entire message. A partly written one, with null where the options were,
      // would reach the reader looking valid.
      if (depth > c.deepest) {
        EXPECT_EQ(written, Bytes{0x00});
        EXPECT_TRUE(read->IsNull());
        EXPECT_EQ(printed,
                  "Nesting too deep in StandardCodecSerializer::WriteValue\n");
      } else {
        EXPECT_EQ(printed, "");
        // Writing the value again and comparing bytes checks all the levels at once, without
        // walking down through the lists.
        EXPECT_EQ(*Codec().EncodeMessage(*read), written);
      }
    }
  }
}

// Overrides nothing: a subclass of the serializer must read and write as the
// class itself.
class SameAsPigeon : public PigeonInternalCodecSerializer {};

// Writes and reads every string in capitals, to see that nested values go
// through the virtual operations of a subclass.
class Shouting : public PigeonInternalCodecSerializer {
 public:
  void WriteValue(const EncodableValue& value,
                  flutter::ByteStreamWriter* stream) const override {
    if (const auto* text = std::get_if<std::string>(&value)) {
      // The call names the base class, so this override is not entered again for the same string.
      // For a list or custom value, the base must come back through the virtual WriteValue for
      // each nested string.
      PigeonInternalCodecSerializer::WriteValue(Capitals(*text), stream);
      return;
    }
    PigeonInternalCodecSerializer::WriteValue(value, stream);
  }

 protected:
  EncodableValue ReadValueOfType(
      uint8_t type, flutter::ByteStreamReader* stream) const override {
    // The base builds the complete value first. Only a string at this level is changed here;
    // strings inside a list or options were already capitalized by their own nested calls.
    EncodableValue value =
        PigeonInternalCodecSerializer::ReadValueOfType(type, stream);
    if (const auto* text = std::get_if<std::string>(&value)) {
      return Capitals(*text);
    }
    return value;
  }

 private:
  static EncodableValue Capitals(std::string text) {
    for (char& c : text) {
      // Changes ASCII letters only and keeps the length, so x (0x78) becomes X (0x58) and the size
      // before it is unaffected.
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return EncodableValue(std::move(text));
  }
};

// What decoding `bytes` with `serializer` gives: the lines printed, then the
// value's encoding by the same serializer, or "undecodable".
std::string DecodeOutcome(const PigeonInternalCodecSerializer& serializer,
                          const Bytes& bytes) {
  const flutter::StandardMessageCodec& codec =
      flutter::StandardMessageCodec::GetInstance(&serializer);
  // The capture covers decoding only. Anything printed while the result is encoded again does not
  // become part of the outcome.
  testing::internal::CaptureStderr();
  const std::unique_ptr<EncodableValue> decoded = codec.DecodeMessage(bytes);
  std::string outcome = testing::internal::GetCapturedStderr() + "| ";
  if (!decoded) return outcome + "undecodable";
  const Bytes encoded = *codec.EncodeMessage(*decoded);
  for (uint8_t byte : encoded) {
    outcome += std::to_string(byte) + " ";
  }
  return outcome;
}

TEST(PigeonInternalCodecSerializerTest,
     ReadsAndWritesAsASubclassThatAddsNothing) {
  CoreFirebaseOptions options = Ksap();
  // 300 characters do not fit a one-byte size, so the length is written in the longer form 0xFE
  // 0x2C 0x01.
  options.set_database_url(std::string(300, 'u'));
  const Bytes request = Encode(ValueList{"app", CustomValue(options)});
  const Bytes response = Encode(ValueList{
      CustomValue(CoreInitializeResponse("x", options, true, ValueMap{}))});
  Bytes truncated = request;
  // The request ends with eight nulls after the URL, so cutting 20 bytes also removes the last 12
  // characters: a size of 300 is announced and 288 characters follow.
  truncated.resize(truncated.size() - 20);
  // Options whose position 5 holds options, and whose position 4 holds an
  // unknown tag followed by what would be the rest of the list.
  const Bytes options_in_options =
      Concat({{0x81, 0x0C, 0x0E, 0x07, 0x01, 'k', 0x07, 0x01, 'a', 0x07, 0x01,
               's', 0x07, 0x01, 'p', 0x00},
              kKsapBytes,
              Bytes(8, 0x00)});
  const Bytes unknown_in_options =
      Concat({{0x81, 0x0C, 0x0E, 0x07, 0x01, 'k', 0x07, 0x01, 'a', 0x07, 0x01,
               's', 0x07, 0x01, 'p', 0x83},
              Bytes(9, 0x00)});
  // The first byte of kKsapBytes is skipped because the 0x81 in the map's opening bytes already
  // takes its place.
  const Bytes keys_and_customs =
      Concat({{0x0D, 0x02, 0x81},
              Bytes(kKsapBytes.begin() + 1, kKsapBytes.end()),
              {0x01, 0x0C, 0x02, 0x0E, 0x01, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F,
               0x84}});
  const struct {
    const char* name;
    Bytes bytes;
  } kCases[] = {
      {"request", request},
      {"response", response},
      {"truncated request", truncated},
      {"options inside options", options_in_options},
      {"unknown tag inside options", unknown_in_options},
      {"map keyed by options, unknown tag", keys_and_customs},
      {"chain of codes", Bytes(300, 0x82)},
      {"empty", {}},
  };
  // Static so that the serializer outlives the codec obtained for its address.
  static const SameAsPigeon same;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Compares the two outcomes with each other and not with fixed text, so printed errors and
    // decoding failures must match as well as values.
    EXPECT_EQ(
        DecodeOutcome(PigeonInternalCodecSerializer::GetInstance(), c.bytes),
        DecodeOutcome(same, c.bytes));
  }
}

TEST(PigeonInternalCodecSerializerTest, SubclassSeesEveryNestedValue) {
  static const Shouting shouting;
  const flutter::StandardMessageCodec& codec =
      flutter::StandardMessageCodec::GetInstance(&shouting);
  // Written: every string of the options and the response in capitals.
  const Bytes written = *codec.EncodeMessage(
      CustomValue(CoreInitializeResponse("x", Ksap(), ValueMap{})));
  const Bytes expected = Concat({{0x82, 0x0C, 0x04, 0x07, 0x01, 'X'},
                                 {0x81, 0x0C, 0x0E, 0x07, 0x01, 'K', 0x07, 0x01,
                                  'A', 0x07, 0x01, 'S', 0x07, 0x01, 'P'},
                                 Bytes(10, 0x00),
                                 {0x00, 0x0D, 0x00}});
  // The capitals inside the nested options show that the base writes their list through the
  // subclass too.
  EXPECT_EQ(written, expected);
  // Read: the same.
  const std::unique_ptr<EncodableValue> read =
      codec.DecodeMessage(Concat({{0x0C, 0x02, 0x07, 0x01, 'n'}, kKsapBytes}));
  ASSERT_TRUE(read);
  const auto& list = std::get<ValueList>(*read);
  EXPECT_EQ(list[0], EncodableValue("N"));
  EXPECT_EQ(std::any_cast<const CoreFirebaseOptions&>(
                std::get<CustomValue>(list[1]).value()),
            CoreFirebaseOptions("K", "A", "S", "P"));
}

TEST(CoreFirebaseOptionsTest, DecodedStringsAreTakenOverNotCopied) {
  ValueList list = KsapList();
  // 100 characters exceed the buffer a string keeps inside itself, so the text is on the heap and
  // a move preserves its address. A short string would change address even when moved.
  list[0] = std::string(100, 'k');
  const char* held = std::get<std::string>(list[0]).data();
  const CoreFirebaseOptions options =
      CoreFirebaseOptions::FromValueList(std::move(list));
  EXPECT_EQ(options.api_key().data(), held);
}

TEST(PigeonInternalCodecSerializerTest, SharedInstance) {
  EXPECT_EQ(&PigeonInternalCodecSerializer::GetInstance(),
            &PigeonInternalCodecSerializer::GetInstance());
}

}  // namespace
}  // namespace firebase_core_windows
