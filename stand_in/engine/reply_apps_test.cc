/*
 * Checks channel matching and name collection, the latter on replies assembled byte by byte.
 * AppendString and AppendList write the pieces, and type codes such as 129 and 130 are pushed
 * directly in front of the value they tag. Replies that name no app, malformed ones included, must
 * leave the set empty.
 */
#include "stand_in/engine/reply_apps.h"

#include <set>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace stand_in {
namespace {

using Bytes = std::vector<uint8_t>;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Standard-format pieces: a string, and a list header.
void AppendString(const std::string& text, Bytes* out) {
  out->push_back(7);
  // One byte holds the size, which in the standard format works only for texts shorter than 254
  // bytes.
  out->push_back(static_cast<uint8_t>(text.size()));
  out->insert(out->end(), text.begin(), text.end());
}
void AppendList(uint8_t size, Bytes* out) {
  out->push_back(12);
  // Writes the header only; the caller must append exactly `size` values after it.
  out->push_back(size);
}

TEST(ReplyAppsTest, NamesTheChannelsThatInitialiseApps) {
  const struct {
    const char* channel;
    bool names_apps;
  } kCases[] = {
      {"dev.flutter.pigeon.firebase_core_platform_interface."
       "FirebaseCoreHostApi.initializeApp",
       true},
      {"dev.flutter.pigeon.firebase_core_platform_interface."
       "FirebaseCoreHostApi.initializeCore",
       true},
      {"dev.flutter.pigeon.firebase_core_platform_interface."
       "FirebaseCoreHostApi.optionsFromResource",
       false},
      {"initializeApp", false},
      {"", false},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.channel);
    EXPECT_EQ(NamesApps(test.channel), test.names_apps);
  }
}

TEST(ReplyAppsTest, TakesTheFirstTextOfEachInitialiseResponse) {
  // [[ response("one", options(...)), response("two") ], "not an app"]
  Bytes reply;
  AppendList(2, &reply);
  AppendList(2, &reply);
  reply.push_back(130);
  AppendList(2, &reply);
  AppendString("one", &reply);
  // Tagged 129, so "api-key" is passed over although it is the first text of its list.
  reply.push_back(129);
  AppendList(1, &reply);
  AppendString("api-key", &reply);
  reply.push_back(130);
  AppendList(1, &reply);
  AppendString("two", &reply);
  AppendString("not an app", &reply);

  // Starts with a name to show that collecting adds to the set; ElementsAre relies on the set's
  // sorted order.
  std::set<std::string> names = {"zero"};
  CollectAppNames(reply.data(), reply.size(), &names);
  EXPECT_THAT(names, ElementsAre("one", "two", "zero"));
}

TEST(ReplyAppsTest, FindsNothingInOtherReplies) {
  Bytes error_envelope;
  AppendList(3, &error_envelope);
  AppendString("code", &error_envelope);
  AppendString("message", &error_envelope);
  error_envelope.push_back(0);
  // The string announces 40 bytes but only 'x' follows, so decoding fails as a whole.
  const Bytes truncated = {12, 1, 130, 12, 2, 7, 40, 'x'};
  const struct {
    const char* name;
    Bytes bytes;
  } kCases[] = {
      {"error envelope", error_envelope},
      {"empty", {}},
      {"truncated", truncated},
      {"response without fields", {130, 12, 0}},
      {"response holding no list", {130, 7, 1, 'a'}},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    std::set<std::string> names;
    CollectAppNames(test.bytes.data(), test.bytes.size(), &names);
    EXPECT_THAT(names, IsEmpty());
  }
  std::set<std::string> names;
  CollectAppNames(nullptr, 0, &names);
  EXPECT_THAT(names, IsEmpty());
}

}  // namespace
}  // namespace stand_in
