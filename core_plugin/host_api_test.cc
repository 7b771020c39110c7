/*
 * Drives the six firebase_core channels end to end: a request is encoded with the shared codec,
 * delivered through a fake messenger to the installed handler, passed to a recording
 * implementation of the interface, and the bytes of the reply are compared. The fixture registers
 * both interfaces before each of its tests, and the recorders' behaviour setting decides whether
 * an operation answers, reports an error, raises or answers later. Expected replies are mostly
 * built with the same codec, so a few are spelled out byte by byte to pin the wire format itself.
 * Tests about registration without earlier handlers or with a suffix build their own messenger
 * instead of using the fixture.
 */
#include "core_plugin/host_api.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core_plugin/messages.h"
#include "core_plugin/testing/fake_binary_messenger.h"
#include "testing/stderr_capture.h"

namespace firebase_core_windows {
namespace {

using flutter::CustomValue;
using flutter::EncodableValue;
using flutter::ValueList;
using flutter::ValueMap;
using Bytes = std::vector<uint8_t>;

// Copies the bytes out of the buffer that EncodeMessage returns, since that buffer is released at
// the end of the statement.
Bytes Encode(const EncodableValue& value) {
  return *GetHostApiCodec().EncodeMessage(value);
}

// Joins head, the characters of text and tail into one message without using the codec. The caller
// writes type and length bytes itself: head {0x0C, 0x01, 0x07, 0x02} with text "ab" gives a
// one-element list holding that string.
Bytes Literal(std::initializer_list<uint8_t> head, const std::string& text = "",
              std::initializer_list<uint8_t> tail = {}) {
  Bytes bytes(head);
  bytes.insert(bytes.end(), text.begin(), text.end());
  bytes.insert(bytes.end(), tail);
  return bytes;
}

// Four different one-letter texts, so that swapped fields show in the encoded bytes; the other ten
// options stay unset.
CoreFirebaseOptions Ksap() { return CoreFirebaseOptions("k", "a", "s", "p"); }

// What a test makes an operation do.
struct Behaviour {
  std::optional<FlutterError> error;      // Answer with this error.
  std::optional<std::string> throw_text;  // Raise std::runtime_error first.
  bool throw_other = false;               // Raise an int first.
  bool keep_result = false;               // Keep the callable, answer later.
};

// Leaves by exception before the recorder touches its result callable, so the handler alone has to
// produce the answer. The text wins when both kinds are set.
void MaybeThrow(const Behaviour& behaviour) {
  if (behaviour.throw_text) throw std::runtime_error(*behaviour.throw_text);
  // An int does not derive from std::exception, so a handler that caught only standard exceptions
  // would let it through.
  if (behaviour.throw_other) throw 7;
}

class RecordingCoreApi : public FirebaseCoreHostApi {
 public:
  void initializeApp(const std::string& app_name,
                     const CoreFirebaseOptions& initialize_app_request,
                     ResultCallback<CoreInitializeResponse> result) override {
    // Recorded before any failure is raised, so an entry means the operation was reached, not that
    // it succeeded.
    calls.push_back("initializeApp(" + app_name + ")");
    MaybeThrow(behaviour);
    if (behaviour.error) return result(*behaviour.error);
    // Echoes the name and options it was given, which lets the reply show that the arguments
    // arrived intact.
    CoreInitializeResponse response(app_name, initialize_app_request,
                                    ValueMap{});
    // Only this operation honours keep_result, and only when no error or exception was asked for.
    if (behaviour.keep_result) {
      // Captures copies, because the callable and the references handed to this call must not be
      // relied on once it has returned.
      kept_initialize_app = [result, response] { result(response); };
      return;
    }
    result(response);
  }
  void initializeCore(ResultCallback<ValueList> result) override {
    calls.push_back("initializeCore");
    MaybeThrow(behaviour);
    if (behaviour.error) return result(*behaviour.error);
    // With apps left empty the value is an empty list, so the full reply is a list inside a list:
    // 0x0C 0x01 0x0C 0x00.
    result(apps);
  }
  void optionsFromResource(
      ResultCallback<CoreFirebaseOptions> result) override {
    calls.push_back("optionsFromResource");
    MaybeThrow(behaviour);
    if (behaviour.error) return result(*behaviour.error);
    result(Ksap());
  }

  Behaviour behaviour;
  ValueList apps;
  std::vector<std::string> calls;
  std::function<void()> kept_initialize_app;
};

class RecordingAppApi : public FirebaseAppHostApi {
 public:
  void setAutomaticDataCollectionEnabled(const std::string& app_name,
                                         bool enabled,
                                         VoidResultCallback result) override {
    Record("setAutomaticDataCollectionEnabled(" + app_name + "," +
               (enabled ? "true" : "false") + ")",
           result);
  }
  void setAutomaticResourceManagementEnabled(
      const std::string& app_name, bool enabled,
      VoidResultCallback result) override {
    Record("setAutomaticResourceManagementEnabled(" + app_name + "," +
               (enabled ? "true" : "false") + ")",
           result);
  }
  void delete_(const std::string& app_name,
               VoidResultCallback result) override {
    Record("delete(" + app_name + ")", result);
  }

  Behaviour behaviour;
  std::vector<std::string> calls;

 private:
  // Shared by the three operations, so they differ only in the text they log. The text includes
  // the decoded flag, which shows that true and false are not mixed up.
  void Record(std::string call, const VoidResultCallback& result) {
    calls.push_back(std::move(call));
    MaybeThrow(behaviour);
    // An unset error is itself the success answer of an operation without a value, so no separate
    // branch is needed.
    result(behaviour.error);
  }
};

class HostApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The core interface goes first; ChannelsRegisteredInOrder expects its three channels ahead of
    // the app channels.
    FirebaseCoreHostApi::SetUp(&messenger_, &core_api_);
    FirebaseAppHostApi::SetUp(&messenger_, &app_api_);
  }

  // The single reply to `request` on `channel`; fails the test when the
  // request is answered other than once.
  Bytes Answer(const std::string& channel, const Bytes& request) {
    std::shared_ptr<test::FakeBinaryMessenger::Replies> replies =
        messenger_.Deliver(channel, request);
    if (!replies) {
      // ADD_FAILURE and EXPECT are used here because googletest's fatal assertions need a function
      // returning void. The test goes on with an empty reply.
      ADD_FAILURE() << "no handler on " << channel;
      return {};
    }
    EXPECT_EQ(replies->answers.size(), 1u);
    return replies->answers.empty() ? Bytes{} : replies->answers.front();
  }

  // Groups the calls by interface, core first, not by time. That is enough while each case sends a
  // single request.
  std::vector<std::string> AllCalls() const {
    std::vector<std::string> calls = core_api_.calls;
    calls.insert(calls.end(), app_api_.calls.begin(), app_api_.calls.end());
    return calls;
  }

  test::FakeBinaryMessenger messenger_;
  RecordingCoreApi core_api_;
  RecordingAppApi app_api_;
};

// Holds the failure text alone. Its 31 characters are the 0x1F length byte in the first case
// below; the other cases wrap it with WrapError.
const std::string kNullAppNameEnvelope = "app_name_arg unexpectedly null.";

// Separates the ways an argument can be unusable: a missing position gives the subscript text, a
// null gives the "unexpectedly null" text, a wrong plain type gives the variant text, and a custom
// value of another class gives the any_cast text. Arguments are checked in position order, so
// [null] for data collection reports the name although the flag is missing too.
TEST_F(HostApiTest, RequestsAndEnvelopes) {
  const EncodableValue options{CustomValue(Ksap())};
  // Also sent as a request argument: it is a custom value, so it gets past the variant check and
  // fails only at the cast to options.
  const EncodableValue response{
      CustomValue(CoreInitializeResponse("y", Ksap(), ValueMap{}))};
  const EncodableValue null;
  // A list of one element, null: the answer of an operation without a value.
  const Bytes kVoidSuccess = {0x0C, 0x01, 0x00};

  const struct {
    const char* name;
    const char* channel;
    Bytes request;
    Bytes reply;
    // Operations that must have run. Empty for a rejected request, which proves that the checks
    // come before the call.
    std::vector<std::string> calls;
  } kCases[] = {
      {"delete [null]",
       kDeleteChannel,
       Encode(ValueList{null}),
       Literal({0x0C, 0x03, 0x07, 0x1F}, kNullAppNameEnvelope,
               {0x07, 0x05, 'E', 'r', 'r', 'o', 'r', 0x00}),
       {}},
      {"delete []",
       kDeleteChannel,
       Encode(ValueList{}),
       Encode(WrapError("invalid vector subscript")),
       {}},
      {"delete [x]",
       kDeleteChannel,
       Encode(ValueList{"x"}),
       kVoidSuccess,
       {"delete(x)"}},
      {"delete [x, 1] ignores the rest",
       kDeleteChannel,
       Encode(ValueList{"x", int32_t{1}}),
       kVoidSuccess,
       {"delete(x)"}},
      {"delete of a non-list",
       kDeleteChannel,
       Encode("x"),
       Encode(WrapError("bad variant access")),
       {}},
      {"delete [1]",
       kDeleteChannel,
       Encode(ValueList{int32_t{1}}),
       Encode(WrapError("bad variant access")),
       {}},
      {"data collection [x]",
       kSetAutomaticDataCollectionEnabledChannel,
       Encode(ValueList{"x"}),
       Encode(WrapError("invalid vector subscript")),
       {}},
      {"data collection [x, null]",
       kSetAutomaticDataCollectionEnabledChannel,
       Encode(ValueList{"x", null}),
       Encode(WrapError("enabled_arg unexpectedly null.")),
       {}},
      {"data collection [x, 1]",
       kSetAutomaticDataCollectionEnabledChannel,
       Encode(ValueList{"x", int32_t{1}}),
       Encode(WrapError("bad variant access")),
       {}},
      {"data collection [null] stops at the name",
       kSetAutomaticDataCollectionEnabledChannel,
       Encode(ValueList{null}),
       Encode(WrapError(kNullAppNameEnvelope)),
       {}},
      {"data collection [1, true]",
       kSetAutomaticDataCollectionEnabledChannel,
       Encode(ValueList{int32_t{1}, true}),
       Encode(WrapError("bad variant access")),
       {}},
      {"data collection [x, true]",
       kSetAutomaticDataCollectionEnabledChannel,
       Encode(ValueList{"x", true}),
       kVoidSuccess,
       {"setAutomaticDataCollectionEnabled(x,true)"}},
      {"resource management [x, false]",
       kSetAutomaticResourceManagementEnabledChannel,
       Encode(ValueList{"x", false}),
       kVoidSuccess,
       {"setAutomaticResourceManagementEnabled(x,false)"}},
      {"resource management [x, null]",
       kSetAutomaticResourceManagementEnabledChannel,
       Encode(ValueList{"x", null}),
       Encode(WrapError("enabled_arg unexpectedly null.")),
       {}},
      {"initializeApp [x, string]",
       kInitializeAppChannel,
       Encode(ValueList{"x", "options"}),
       Encode(WrapError("bad variant access")),
       {}},
      {"initializeApp [x, response]",
       kInitializeAppChannel,
       Encode(ValueList{"x", response}),
       Encode(WrapError("Bad any_cast")),
       {}},
      {"initializeApp [x, null]",
       kInitializeAppChannel,
       Encode(ValueList{"x", null}),
       Encode(WrapError("initialize_app_request_arg unexpectedly null.")),
       {}},
      {"initializeApp [null, options]",
       kInitializeAppChannel,
       Encode(ValueList{null, options}),
       Encode(WrapError(kNullAppNameEnvelope)),
       {}},
      {"initializeApp [x]",
       kInitializeAppChannel,
       Encode(ValueList{"x"}),
       Encode(WrapError("invalid vector subscript")),
       {}},
      {"initializeApp [x, options]",
       kInitializeAppChannel,
       Encode(ValueList{"x", options}),
       Encode(ValueList{
           CustomValue(CoreInitializeResponse("x", Ksap(), ValueMap{}))}),
       {"initializeApp(x)"}},
      {"initializeCore null",
       kInitializeCoreChannel,
       Encode(null),
       {0x0C, 0x01, 0x0C, 0x00},
       {"initializeCore"}},
      {"initializeCore []",
       kInitializeCoreChannel,
       Encode(ValueList{}),
       {0x0C, 0x01, 0x0C, 0x00},
       {"initializeCore"}},
      {"initializeCore [1, 2]",
       kInitializeCoreChannel,
       Encode(ValueList{int32_t{1}, int32_t{2}}),
       {0x0C, 0x01, 0x0C, 0x00},
       {"initializeCore"}},
      {"optionsFromResource",
       kOptionsFromResourceChannel,
       Encode(null),
       Encode(ValueList{options}),
       {"optionsFromResource"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The recorders live for the whole table. Without clearing, the second successful delete case
    // would see "delete(x)" twice.
    core_api_.calls.clear();
    app_api_.calls.clear();
    EXPECT_EQ(Answer(c.channel, c.request), c.reply);
    EXPECT_EQ(AllCalls(), c.calls);
  }
}

// Pins the bytes of a full response without encoding the expected side, so a change of format
// cannot cancel out on both sides.
TEST_F(HostApiTest, SuccessEnvelopeBytes) {
  // [130 response] for x with the options k, a, s, p.
  const Bytes ksap = {0x81, 0x0C, 0x0E, 0x07, 0x01, 'k',  0x07, 0x01,
                      'a',  0x07, 0x01, 's',  0x07, 0x01, 'p'};
  // A one-element list, type byte 130, a list of four fields, and the first field "x".
  Bytes expected = {0x0C, 0x01, 0x82, 0x0C, 0x04, 0x07, 0x01, 'x'};
  expected.insert(expected.end(), ksap.begin(), ksap.end());
  // The options announce 14 fields (0x0E); four are the texts above and the remaining ten are
  // null.
  expected.insert(expected.end(), 10, 0x00);
  // The last two fields of the response: a null and an empty map. In total 8 + 15 + 10 + 3 = 36
  // bytes.
  expected.insert(expected.end(), {0x00, 0x0D, 0x00});
  EXPECT_EQ(Answer(kInitializeAppChannel,
                   Encode(ValueList{"x", CustomValue(Ksap())})),
            expected);
}

// No body at all, unlike the encoded null in the table, which is one byte long. The operation
// takes no arguments, so both must get the normal answer.
TEST_F(HostApiTest, InitializeCoreAnswersAnAbsentMessage) {
  const auto replies = messenger_.Deliver(kInitializeCoreChannel, nullptr, 0);
  ASSERT_TRUE(replies);
  ASSERT_EQ(replies->answers.size(), 1u);
  EXPECT_EQ(replies->answers[0], (Bytes{0x0C, 0x01, 0x0C, 0x00}));
}

TEST_F(HostApiTest, InitializeCoreListsResponsesInsideOneList) {
  core_api_.apps.emplace_back(
      CustomValue(CoreInitializeResponse("a", Ksap(), ValueMap{})));
  core_api_.apps.emplace_back(
      CustomValue(CoreInitializeResponse("b", Ksap(), ValueMap{})));
  const Bytes reply = Answer(kInitializeCoreChannel, Encode(ValueList{}));
  // Decoded and read field by field, because custom values compare by identity and two equal
  // responses would not match.
  const auto decoded = GetHostApiCodec().DecodeMessage(reply);
  ASSERT_TRUE(decoded);
  const auto& envelope = std::get<ValueList>(*decoded);
  // The envelope holds one value, the whole list; two elements here would mean the apps had been
  // spread into the envelope.
  ASSERT_EQ(envelope.size(), 1u);
  const auto& apps = std::get<ValueList>(envelope[0]);
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_EQ(std::any_cast<const CoreInitializeResponse&>(
                std::get<CustomValue>(apps[1]).value())
                .name(),
            "b");
}

TEST_F(HostApiTest, OperationFailuresBecomeEnvelopes) {
  const FlutterError error("code", "message", EncodableValue(int32_t{3}));
  // An error's own three fields form the envelope, unlike raised text, which gets "Error" as its
  // second element.
  const Bytes error_envelope = Encode(ValueList{"code", "message", int32_t{3}});
  const struct {
    const char* name;
    Behaviour behaviour;
    Bytes reply;
  } kCases[] = {
      {"FlutterError", {error, std::nullopt, false, false}, error_envelope},
      {"code alone",
       {FlutterError("c"), std::nullopt, false, false},
       Encode(ValueList{"c", "", EncodableValue()})},
      {"raised text",
       {std::nullopt, "app failed", false, false},
       Encode(WrapError("app failed"))},
      {"raised non-standard",
       {std::nullopt, std::nullopt, true, false},
       Encode(WrapError("unknown failure"))},
  };
  // Valid arguments for each channel, so that the failure comes from the operation and not from
  // the argument checks.
  const struct {
    const char* channel;
    Bytes request;
  } kRequests[] = {
      {kInitializeAppChannel, Encode(ValueList{"x", CustomValue(Ksap())})},
      {kInitializeCoreChannel, Encode(EncodableValue())},
      {kOptionsFromResourceChannel, Encode(EncodableValue())},
      {kSetAutomaticDataCollectionEnabledChannel, Encode(ValueList{"x", true})},
      {kSetAutomaticResourceManagementEnabledChannel,
       Encode(ValueList{"x", true})},
      {kDeleteChannel, Encode(ValueList{"x"})},
  };
  for (const auto& c : kCases) {
    // Both recorders get the behaviour, as the six requests are split between them: 4 behaviours
    // on 6 channels give 24 replies.
    core_api_.behaviour = c.behaviour;
    app_api_.behaviour = c.behaviour;
    for (const auto& r : kRequests) {
      SCOPED_TRACE(std::string(c.name) + " on " + r.channel);
      EXPECT_EQ(Answer(r.channel, r.request), c.reply);
    }
  }
}

TEST_F(HostApiTest, ResultCalledAfterTheHandlerReturns) {
  core_api_.behaviour.keep_result = true;
  const auto replies = messenger_.Deliver(
      kInitializeAppChannel, Encode(ValueList{"x", CustomValue(Ksap())}));
  ASSERT_TRUE(replies);
  // The handler has returned without answering; the shared replies object stays alive to receive
  // the later answer.
  EXPECT_TRUE(replies->answers.empty());
  ASSERT_TRUE(core_api_.kept_initialize_app);
  core_api_.kept_initialize_app();
  ASSERT_EQ(replies->answers.size(), 1u);
  EXPECT_EQ(replies->answers[0],
            Encode(ValueList{
                CustomValue(CoreInitializeResponse("x", Ksap(), ValueMap{}))}));
}

// Type 129 must be followed by a list, as in SuccessEnvelopeBytes. Here decoding itself fails, so
// there is no text envelope: the reply is empty, the operation is not called and the channel is
// named on stderr.
TEST_F(HostApiTest, MalformedCustomBodyIsAnsweredEmpty) {
  // [x, 129 with a string body].
  const Bytes request = {0x0C, 0x02, 0x07, 0x01, 'x', 0x81, 0x07, 0x01, 'k'};
  // Must start before the delivery, since the message is written while the request is handled.
  test::StderrCapture captured_stderr;
  const auto replies = messenger_.Deliver(kInitializeAppChannel, request);
  const std::string error = captured_stderr.Finish();
  ASSERT_TRUE(replies);
  ASSERT_EQ(replies->answers.size(), 1u);
  EXPECT_TRUE(replies->answers[0].empty());
  EXPECT_TRUE(core_api_.calls.empty());
  EXPECT_NE(error.find(std::string("Unable to decode message on channel ") +
                       kInitializeAppChannel),
            std::string::npos)
      << error;
}

TEST_F(HostApiTest, ChannelsRegisteredInOrder) {
  const std::vector<std::string> expected = {
      kInitializeAppChannel,
      kInitializeCoreChannel,
      kOptionsFromResourceChannel,
      kSetAutomaticDataCollectionEnabledChannel,
      kSetAutomaticResourceManagementEnabledChannel,
      kDeleteChannel,
  };
  EXPECT_EQ(messenger_.set_handler_order(), expected);
  EXPECT_EQ(messenger_.handlers().size(), 6u);

  FirebaseCoreHostApi::SetUp(&messenger_, nullptr);
  FirebaseAppHostApi::SetUp(&messenger_, nullptr);
  EXPECT_TRUE(messenger_.handlers().empty());
  // The log also records removals, so it now holds 12 names. Dropping the fixture's first six
  // leaves the removals, expected in the same order.
  std::vector<std::string> order = messenger_.set_handler_order();
  order.erase(order.begin(), order.begin() + 6);
  EXPECT_EQ(order, expected);
}

// Uses its own messenger because the fixture would already have registered handlers. Removal must
// reach the messenger for each channel even when nothing is installed.
TEST(HostApiSetUpTest, ClearingTellsTheMessengerEvenWithoutHandlers) {
  test::FakeBinaryMessenger messenger;
  FirebaseAppHostApi::SetUp(&messenger, nullptr);
  EXPECT_EQ(
      messenger.set_handler_order(),
      (std::vector<std::string>{kSetAutomaticDataCollectionEnabledChannel,
                                kSetAutomaticResourceManagementEnabledChannel,
                                kDeleteChannel}));
  EXPECT_TRUE(messenger.handlers().empty());
}

TEST(HostApiSetUpTest, SuffixIsAppendedAfterADot) {
  test::FakeBinaryMessenger messenger;
  RecordingCoreApi core_api;
  RecordingAppApi app_api;
  FirebaseCoreHostApi::SetUp(&messenger, &core_api, "second");
  FirebaseAppHostApi::SetUp(&messenger, &app_api, "second");
  EXPECT_EQ(messenger.handlers().size(), 6u);
  // The plain name must stay free, so that a suffixed registration does not take over the
  // unsuffixed channel.
  EXPECT_FALSE(messenger.HasHandler(kDeleteChannel));
  const std::string delete_channel = std::string(kDeleteChannel) + ".second";
  ASSERT_TRUE(messenger.HasHandler(delete_channel));
  ASSERT_TRUE(
      messenger.HasHandler(std::string(kInitializeCoreChannel) + ".second"));

  const auto replies =
      messenger.Deliver(delete_channel, Encode(ValueList{"x"}));
  ASSERT_TRUE(replies);
  ASSERT_EQ(replies->answers.size(), 1u);
  EXPECT_EQ(replies->answers[0], (Bytes{0x0C, 0x01, 0x00}));
  EXPECT_EQ(app_api.calls, std::vector<std::string>{"delete(x)"});

  // Removal needs the suffix used at registration, as it is part of the channel name. The three
  // core handlers remain, hence 6 - 3 = 3.
  FirebaseAppHostApi::SetUp(&messenger, nullptr, "second");
  EXPECT_FALSE(messenger.HasHandler(delete_channel));
  EXPECT_EQ(messenger.handlers().size(), 3u);
}

// Compares values instead of bytes, which works because these envelopes hold only strings, a bool
// and nulls. The last case shows the defaults of an error built from a code alone: empty message,
// null details.
TEST(WrapErrorTest, Envelopes) {
  EXPECT_EQ(WrapError("t"),
            EncodableValue(ValueList{"t", "Error", EncodableValue()}));
  EXPECT_EQ(WrapError(FlutterError("c", "m", EncodableValue(true))),
            EncodableValue(ValueList{"c", "m", true}));
  EXPECT_EQ(WrapError(FlutterError("c")),
            EncodableValue(ValueList{"c", "", EncodableValue()}));
}

}  // namespace
}  // namespace firebase_core_windows
