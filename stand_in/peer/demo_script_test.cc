/*
 * Checks the scripted conversation without an engine or a host. Replies are written in the value
 * notation, encoded to bytes and decoded by ReadEnvelope, so the expectations see decoded
 * envelopes instead of hand-built ones. The tests cover the encoding of the requests, a selection
 * of steps against good and bad replies, and the reading of app names.
 */
#include "stand_in/peer/demo_script.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "stand_in/common/value_notation.h"

namespace stand_in {
namespace {

using ::testing::ElementsAre;

Envelope Reply(const std::string& notation) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(EncodeNotation(notation, &bytes, &error)) << error;
  return ReadEnvelope(bytes);
}

constexpr char kOptions[] =
    R"({"options":["k","a","s","p",null,null,null,null,null,null,null,null,null,null]})";

// Response("x") yields {"response":["x",{"options":[...]},null,{"map":[]}]}; the name is pasted in
// unescaped, so pass names without quotes or backslashes.
std::string Response(const std::string& name) {
  return R"({"response":[")" + name + "\"," + kOptions +
         R"(,null,{"map":[]}]})";
}

TEST(DemoScriptTest, EveryRequestIsANotationOnAFirebaseCoreChannel) {
  for (const DemoStep& step : DemoScript()) {
    SCOPED_TRACE(std::string(step.method));
    EXPECT_THAT(kCoreMethods, ::testing::Contains(step.method));
    if (step.request == nullptr) continue;
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(EncodeNotation(step.request, &bytes, &error)) << error;
  }
}

// The replies the host gives in the demo pass their steps; others do not.
TEST(DemoScriptTest, EachStepKnowsItsReply) {
  const std::vector<DemoStep>& script = DemoScript();
  // Fatal, since the cases below index the script up to 7.
  ASSERT_EQ(script.size(), 8u);
  // The outer brackets are the envelope and the inner ones the value: [[]] is a success holding an
  // empty list, [null] a success without a value, and three elements make an error.
  const struct {
    size_t step;
    std::string reply;
    bool expected;
  } kCases[] = {
      {0, "[[]]", true},
      {0, "[[" + Response("x") + "]]", false},
      {1, "[" + Response("__FIRAPP_DEFAULT") + "]", true},
      {1, "[" + Response("velmo-secondary") + "]", false},
      {1, R"(["code","message",null])", false},
      {3,
       "[[" + Response("velmo-secondary") + "," + Response("__FIRAPP_DEFAULT") +
           "]]",
       true},
      {3,
       "[[" + Response("__FIRAPP_DEFAULT") + "," + Response("velmo-secondary") +
           "]]",
       false},
      {4, R"(["options-from-resource-unavailable","text",null])", true},
      {4, "[null]", false},
      {7, "[null]", true},
      {7, "[true]", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(script[c.step].expect(Reply(c.reply)).empty(), c.expected);
  }
}

TEST(DemoScriptTest, ReadsTheAppNamesOfInitialiseResponses) {
  const Envelope two = Reply("[[" + Response("b") + "," + Response("a") + "]]");
  ASSERT_EQ(two.kind, Envelope::Kind::kSuccess);
  const auto names = ResponseNames(two.value);
  ASSERT_TRUE(names.has_value());
  EXPECT_THAT(*names, ElementsAre("b", "a"));
  // A list with a foreign element and a value that is not a list both give no names.
  EXPECT_FALSE(ResponseNames(Reply("[[null]]").value).has_value());
  EXPECT_FALSE(ResponseNames(Reply("[true]").value).has_value());
}

}  // namespace
}  // namespace stand_in
