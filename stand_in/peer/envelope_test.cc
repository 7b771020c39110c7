/*
 * Checks the reading and the describing of envelopes together. Most replies are written in the
 * value notation and turned into bytes by `Encode`, so a case reads like the value it stands for.
 * The tables cover both valid shapes and the ways a reply can fail, and raw bytes are used where
 * the notation cannot express the input.
 */
#include "stand_in/peer/envelope.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "stand_in/common/value_notation.h"

namespace stand_in {
namespace {

// Uses `EXPECT_TRUE` because gtest's fatal assertions need a function returning void. After a
// failed encoding the test goes on with whatever is in `bytes`.
std::vector<uint8_t> Encode(const char* notation) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(EncodeNotation(notation, &bytes, &error)) << error;
  return bytes;
}

TEST(EnvelopeTest, ReadsSuccessAndErrorEnvelopes) {
  struct Case {
    const char* reply;  // in the notation
    Envelope::Kind kind;
    const char* description;
  };
  // The first two cases show that only the outer list is the envelope: `[[]]` is a success whose
  // value is an empty list. The two error cases differ in their details, once null and so not
  // described, once `{"i32":5}` and so appended.
  const Case cases[] = {
      {"[null]", Envelope::Kind::kSuccess, "ok: null"},
      {"[[]]", Envelope::Kind::kSuccess, "ok: []"},
      {R"([{"response":["a",{"options":["k","i","s","p",null,null,null,null,)"
       R"(null,null,null,null,null,null]},null,{"map":[]}]}])",
       Envelope::Kind::kSuccess,
       R"(ok: {"response":["a",{"options":["k","i","s","p",null,null,null,)"
       R"(null,null,null,null,null,null,null]},null,{"map":[]}]})"},
      {R"(["app_name_arg unexpectedly null.","Error",null])",
       Envelope::Kind::kError,
       R"(error: "app_name_arg unexpectedly null.", "Error")"},
      {R"(["options-from-resource-unavailable","Not here.",{"i32":5}])",
       Envelope::Kind::kError,
       R"(error: "options-from-resource-unavailable", "Not here.", )"
       R"(details {"i32":5})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    const Envelope envelope = ReadEnvelope(Encode(c.reply));
    // Prints `problem` on a mismatch, since a reply wrongly taken as malformed explains itself
    // there.
    EXPECT_EQ(envelope.kind, c.kind) << envelope.problem;
    EXPECT_EQ(DescribeEnvelope(envelope), c.description);
  }
}

TEST(EnvelopeTest, KeepsTheErrorsParts) {
  const Envelope envelope = ReadEnvelope(Encode(R"(["code","text",[true]])"));
  // Fatal, because the fields checked below have a meaning only for an error.
  ASSERT_EQ(envelope.kind, Envelope::Kind::kError);
  EXPECT_EQ(envelope.code, "code");
  EXPECT_EQ(envelope.message, "text");
  EXPECT_EQ(envelope.details, flutter::EncodableValue(flutter::ValueList{
                                  flutter::EncodableValue(true)}));
}

TEST(EnvelopeTest, ReportsRepliesThatAreNoEnvelope) {
  struct Case {
    OptionalBytes bytes;
    const char* problem_part;
  };
  // Lists of 0, 2 and 4 elements surround the valid sizes 1 and 3. The `strhex` case has a code
  // that is a string but not UTF-8, which must be refused like the number in the case before it.
  const Case cases[] = {
      {std::nullopt, "without a message"},
      {std::vector<uint8_t>{}, "zero bytes"},
      {Encode(R"("text")"), "not a list"},
      {Encode("[]"), "0 elements"},
      {Encode(R"([null,null])"), "2 elements"},
      {Encode(R"([{"i32":1},"Error",null])"), "no string"},
      {Encode(R"(["code",{"strhex":"ff"},null])"), "no string"},
      {Encode(R"(["a","b","c","d"])"), "4 elements"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem_part);
    const Envelope envelope = ReadEnvelope(c.bytes);
    EXPECT_EQ(envelope.kind, Envelope::Kind::kMalformed);
    EXPECT_NE(envelope.problem.find(c.problem_part), std::string::npos)
        << envelope.problem;
    EXPECT_EQ(DescribeEnvelope(envelope),
              "malformed reply: " + envelope.problem);
  }
}

// The outer list has the size of a success, so only the decoder's refusal of the body makes this
// malformed. The test asks for some text and not for its wording, which comes from the decoder.
TEST(EnvelopeTest, ReportsAnUnreadableFirebaseBody) {
  // A list holding an options message (code 129) whose body is a string
  // instead of its 14-element list.
  const Envelope envelope =
      ReadEnvelope(std::vector<uint8_t>{0x0c, 0x01, 0x81, 0x07, 0x01, 'x'});
  EXPECT_EQ(envelope.kind, Envelope::Kind::kMalformed);
  EXPECT_FALSE(envelope.problem.empty());
}

}  // namespace
}  // namespace stand_in
