// The binary messenger and value channels over the real engine interface, with
// the stand-in engine playing the Dart side.

#include "engine_client/binary_messenger_impl.h"

#include <windows.h>

#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine_client/encodable_value.h"
#include "engine_client/flutter_windows.h"
#include "engine_client/message_channel.h"
#include "engine_client/standard_codec.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "stand_in/engine/testing/stand_in_testing.h"
#include "testing/stderr_capture.h"

namespace flutter {
namespace {

using ::test::Bytes;
using ::test::EngineLines;
using ::test::Event;
using ::test::PumpUntil;
using ::test::ResponseState;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Includes the closing newline, because the tests compare the whole captured error stream with it:
// any further output, or a second duplicate line, makes them fail.
constexpr char kDuplicateLine[] =
    "Error: Response can be set only once. Ignoring duplicate response.\n";

// Gives each test its own engine and a messenger over that engine's handle. The fixture is built
// anew for each test, so message ids have to differ only within one test.
class BinaryMessengerImplTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FlutterDesktopEngineProperties properties = test::BundleProperties();
    engine_ = FlutterDesktopEngineCreate(&properties);
    // A failure here leaves SetUp with messenger_ still null. The framework then skips the test
    // body but still runs TearDown, which copes with a null engine and a null messenger.
    ASSERT_NE(engine_, nullptr);
    messenger_ = std::make_unique<BinaryMessengerImpl>(
        FlutterDesktopEngineGetMessenger(engine_));
  }

  // The messenger object goes after its engine, as in the product.
  void TearDown() override {
    // The engine holds the addresses of the messenger's table entries as callback data, so it has
    // to end before the messenger frees that table.
    DestroyEngine();
    messenger_.reset();
  }

  // May be called twice: tests that end the engine midway rely on the null check when TearDown
  // calls this again.
  void DestroyEngine() {
    if (engine_ != nullptr) {
      EXPECT_TRUE(FlutterDesktopEngineDestroy(engine_));
    }
    engine_ = nullptr;
  }

  // Delivers a Dart-side message and pumps until the engine has an answer.
  test::Response DeliverAndWait(int64_t id, const std::string& channel,
                                const Bytes& bytes) {
    // These checks are EXPECT rather than ASSERT because a fatal assertion can't be used in a
    // function that returns a value. A failed delivery is recorded and the test goes on.
    EXPECT_TRUE(test::Deliver(engine_, id, channel, bytes));
    // A message that no handler took counts as answered too, with the state kUnhandled. A handler
    // that keeps or drops its reply gives no answer to wait for, so such tests call Deliver and
    // pump on a condition of their own.
    EXPECT_TRUE(PumpUntil([&] { return lines_.Answered(id); }));
    return lines_.ResponseTo(id);
  }

  // The channels with a handler, as the engine's "info" tells.
  std::vector<std::string> Channels() {
    const std::optional<stand_in::PeerState> state = lines_.Info(engine_);
    EXPECT_TRUE(state.has_value()) << "no answer to info";
    // Without an answer the list is empty, which would satisfy a test that expects no channels;
    // the failure recorded just above still fails that test.
    return state ? state->channels : std::vector<std::string>();
  }

  // Read by some tests after DestroyEngine, to see what did or did not reach the engine.
  EngineLines lines_;
  FlutterDesktopEngineRef engine_ = nullptr;
  std::unique_ptr<BinaryMessengerImpl> messenger_;
};

// The first call sends the response and clears the handle in the shared state; the second finds
// the handle null, prints the duplicate line and sends nothing.
TEST_F(BinaryMessengerImplTest, HandlerAnsweringTwiceSendsTheFirstOnly) {
  messenger_->SetMessageHandler(
      "c", [](const uint8_t*, size_t, const ByteReply& reply) {
        const uint8_t first[] = {1};
        const uint8_t second[] = {2};
        reply(first, 1);
        reply(second, 1);
      });

  // Opened before the delivery, since the handler runs, and prints, while DeliverAndWait pumps.
  test::StderrCapture captured_stderr;
  test::Response response = DeliverAndWait(1, "c", Bytes{});
  const std::string errors = captured_stderr.Finish();

  EXPECT_EQ(response.state, ResponseState::kAnswered);
  EXPECT_EQ(response.bytes, Bytes{1});
  EXPECT_EQ(errors, kDuplicateLine);
}

// Copying a reply copies a closure that holds a shared pointer to the response state, so both
// copies see the same handle. With a state per copy, both bytes would be sent.
TEST_F(BinaryMessengerImplTest, CopiesOfOneReplyShareItsSingleResponse) {
  messenger_->SetMessageHandler(
      "c", [](const uint8_t*, size_t, const ByteReply& reply) {
        ByteReply first_copy = reply;
        ByteReply second_copy = reply;
        const uint8_t first[] = {1};
        const uint8_t second[] = {2};
        first_copy(first, 1);
        second_copy(second, 1);
      });

  test::StderrCapture captured_stderr;
  test::Response response = DeliverAndWait(1, "c", Bytes{});
  const std::string errors = captured_stderr.Finish();

  EXPECT_EQ(response.bytes, Bytes{1});
  EXPECT_EQ(errors, kDuplicateLine);
}

// Respond tests whether the engine is available before it looks at the handle, so a late call
// returns silently. The second call shows that this holds for repeated calls too: no duplicate
// line appears, because nothing was sent and the handle was not cleared.
TEST_F(BinaryMessengerImplTest, ReplyKeptPastTheEngineDoesNothing) {
  ByteReply kept;
  messenger_->SetMessageHandler(
      "c", [&kept](const uint8_t*, size_t, const ByteReply& reply) {
        kept = reply;
      });
  ASSERT_TRUE(test::Deliver(engine_, 3, "c", Bytes{}));
  ASSERT_TRUE(PumpUntil([&kept] { return static_cast<bool>(kept); }));
  // From here messenger_ holds the handle of an ended engine. That is harmless in TearDown, since
  // its defaulted destructor makes no engine call.
  DestroyEngine();

  test::StderrCapture captured_stderr;
  const uint8_t late[] = {5};
  kept(late, 1);
  kept(late, 1);
  // Done before Finish, so that anything printed while the reference is released is captured as
  // well.
  kept = nullptr;  // gives back the last messenger reference
  EXPECT_THAT(captured_stderr.Finish(), IsEmpty());

  EXPECT_EQ(lines_.ResponseTo(3).state, ResponseState::kNone);
  EXPECT_THAT(lines_.Unanswered(), ElementsAre(3));
}

TEST_F(BinaryMessengerImplTest, ReplyFromAnotherThreadArrives) {
  ByteReply kept;
  messenger_->SetMessageHandler(
      "c", [&kept](const uint8_t*, size_t, const ByteReply& reply) {
        kept = reply;
      });
  ASSERT_TRUE(test::Deliver(engine_, 4, "c", Bytes{}));
  ASSERT_TRUE(PumpUntil([&kept] { return static_cast<bool>(kept); }));

  // The reply moves into the thread's closure, and with it the shared state and its reference to
  // the engine's messenger.
  std::thread worker([reply = std::move(kept)] {
    const uint8_t answer[] = {4, 2};
    reply(answer, 2);
  });
  // The join shows that the reply call has returned; the arrival of the answer is awaited
  // separately by pumping.
  worker.join();

  ASSERT_TRUE(PumpUntil([this] { return lines_.Answered(4); }));
  EXPECT_EQ(lines_.ResponseTo(4).bytes, Bytes({4, 2}));
}

TEST_F(BinaryMessengerImplTest, ReplacingAHandlerRunsOnlyTheSecond) {
  std::vector<std::string> ran;
  messenger_->SetMessageHandler(
      "c", [&ran](const uint8_t*, size_t, const ByteReply& reply) {
        ran.push_back("first");
        reply(nullptr, 0);
      });
  // The second call finds the existing map node for "c" and puts the new handler in it, so the
  // engine is given the same entry address again.
  messenger_->SetMessageHandler(
      "c", [&ran](const uint8_t* message, size_t size, const ByteReply& reply) {
        ran.push_back("second");
        // Echoes the message, whereas the first handler would answer with a null pointer. The byte
        // 7 coming back therefore shows which of the two answered.
        reply(message, size);
      });

  test::Response response = DeliverAndWait(1, "c", Bytes{7});
  DeliverAndWait(2, "c", Bytes{8});

  EXPECT_THAT(ran, ElementsAre("second", "second"));
  EXPECT_EQ(response.bytes, Bytes{7});
  EXPECT_THAT(Channels(), ElementsAre("c"));
}

TEST_F(BinaryMessengerImplTest, ClearingTellsTheEngineEvenWithoutAHandler) {
  bool ran = false;
  messenger_->SetMessageHandler(
      "set", [&ran](const uint8_t*, size_t, const ByteReply&) { ran = true; });
  messenger_->SetMessageHandler("set", nullptr);
  // Nothing is stored under this name, so the erase does nothing, yet the engine's callback is
  // still set to null and a second event is recorded.
  messenger_->SetMessageHandler("never", nullptr);

  EXPECT_THAT(lines_.EventsNamed("handler_cleared"),
              ElementsAre(Event{"handler_cleared", "set"},
                          Event{"handler_cleared", "never"}));
  EXPECT_THAT(Channels(), IsEmpty());
  EXPECT_EQ(DeliverAndWait(1, "set", Bytes{}).state, ResponseState::kUnhandled);
  EXPECT_FALSE(ran);
}

// Payload forms that must cross the engine unchanged: an absent pointer is
// not the same as a present pointer to no bytes.
struct Payload {
  const char* name;
  // No value stands for a null pointer, an empty vector for a non-null pointer with size 0.
  std::optional<Bytes> bytes;
};

// The names also serve as channel names in the send test, so they have to stay distinct from one
// another for a mix-up to show.
const Payload kPayloads[] = {
    {"absent", std::nullopt},
    {"empty", Bytes{}},
    {"three bytes", Bytes{1, 2, 3}},
    {"large", Bytes(70000, 0xA5)},
};

const uint8_t* PointerOf(const std::optional<Bytes>& bytes) {
  // An empty vector's own data() may be null, which would turn the "empty" case into the "absent"
  // one.
  return bytes ? test::PresentData(*bytes) : nullptr;
}

// Both "absent" and "empty" give 0, so the pointer alone tells them apart.
size_t SizeOf(const std::optional<Bytes>& bytes) {
  return bytes ? bytes->size() : 0;
}

TEST_F(BinaryMessengerImplTest, SendWithoutReplyUsesTheNoReplyPath) {
  for (const Payload& payload : kPayloads) {
    messenger_->Send(payload.name, PointerOf(payload.bytes),
                     SizeOf(payload.bytes));
  }

  const std::vector<stand_in::EngineMessage> sent = lines_.HostMessages();
  // Fatal, because the loop below uses the index of a sent message to look up kPayloads.
  ASSERT_EQ(sent.size(), std::size(kPayloads));
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(kPayloads[i].name);
    EXPECT_EQ(sent[i].channel, kPayloads[i].name);
    // Compares optionals, so an absent payload that arrived as an empty one would fail.
    EXPECT_EQ(sent[i].bytes, kPayloads[i].bytes);
    EXPECT_FALSE(sent[i].expects_reply);
  }
}

TEST_F(BinaryMessengerImplTest, ResponsesCrossTheEngineUnchanged) {
  // Captured by reference, so that one handler serves all payloads; it is set before each delivery
  // and therefore not null when the handler runs.
  const Payload* answer = nullptr;
  messenger_->SetMessageHandler(
      "c", [&answer](const uint8_t*, size_t, const ByteReply& reply) {
        reply(PointerOf(answer->bytes), SizeOf(answer->bytes));
      });
  int64_t id = 0;
  for (const Payload& payload : kPayloads) {
    SCOPED_TRACE(payload.name);
    answer = &payload;
    test::Response response = DeliverAndWait(++id, "c", Bytes{});
    EXPECT_EQ(response.state, ResponseState::kAnswered);
    EXPECT_EQ(response.bytes, payload.bytes);
  }
}

TEST_F(BinaryMessengerImplTest, SendWithReplyCallsTheReplyOnceThenFreesIt) {
  // Moved into the reply's closure below, which leaves the closure as its owner. The weak pointer
  // expires when the last copy of the reply is destroyed, which makes the freeing visible.
  auto sentinel = std::make_shared<int>(0);
  std::weak_ptr<int> watch = sentinel;
  std::vector<Bytes> replies;
  std::vector<DWORD> threads;
  const uint8_t bytes[] = {9};
  messenger_->Send("out", bytes, 1,
                   [sentinel = std::move(sentinel), &replies, &threads](
                       const uint8_t* data, size_t size) {
                     replies.emplace_back(data, data + size);
                     threads.push_back(GetCurrentThreadId());
                   });

  const std::vector<stand_in::EngineMessage> sent = lines_.HostMessages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].expects_reply);
  // Send has returned, but the heap copy of the reply now belongs to the engine's pending reply
  // and must still be alive.
  EXPECT_FALSE(watch.expired());

  ASSERT_TRUE(test::Reply(engine_, sent[0].id, Bytes{1, 1}));
  // Answers the same id again. DeliverReply frees the reply after its first call, so a second call
  // would use freed memory.
  ASSERT_TRUE(test::Reply(engine_, sent[0].id, Bytes{1, 1}));
  ASSERT_TRUE(PumpUntil([&replies] { return !replies.empty(); }));
  // The wait above ends at the first reply; pumping what is still queued gives a wrongly repeated
  // call the chance to show up in the count.
  test::PumpQueued();

  EXPECT_THAT(replies, ElementsAre(Bytes({1, 1})));
  EXPECT_THAT(threads, ElementsAre(GetCurrentThreadId()));
  EXPECT_TRUE(watch.expired());
  // The second reply found no host message awaiting it.
  EXPECT_THAT(lines_.Errors(),
              ElementsAre("reply " + std::to_string(sent[0].id) +
                          ": no host message awaits a reply under this id"));
}

TEST_F(BinaryMessengerImplTest, RefusedSendFreesTheReplyWithoutCallingIt) {
  // A messenger kept past its engine: the engine refuses every send.
  FlutterDesktopMessengerRef kept =
      FlutterDesktopMessengerAddRef(FlutterDesktopEngineGetMessenger(engine_));
  // Holds the bare handle without owning it; the reference taken above keeps the handle valid
  // after the engine has ended.
  BinaryMessengerImpl orphan(kept);
  DestroyEngine();

  auto sentinel = std::make_shared<int>(0);
  std::weak_ptr<int> watch = sentinel;
  bool called = false;
  const uint8_t bytes[] = {1};
  orphan.Send("out", bytes, 1,
              [sentinel = std::move(sentinel), &called](
                  const uint8_t*, size_t) { called = true; });

  // The engine returned false, so Send did not release its unique pointer, and the reply was
  // destroyed when Send returned.
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(called);
  EXPECT_THAT(lines_.HostMessages(), IsEmpty());
  FlutterDesktopMessengerRelease(kept);
}

TEST_F(BinaryMessengerImplTest, ExceptionsStopAtTheEngineBoundary) {
  bool handled = false;
  bool replied = false;
  messenger_->SetMessageHandler(
      "c", [&handled](const uint8_t*, size_t, const ByteReply&) {
        // Set before the throw, since nothing after it runs; the wait below depends on both flags.
        handled = true;
        throw std::runtime_error("handler broke");
      });
  const uint8_t bytes[] = {1};
  messenger_->Send("out", bytes, 1, [&replied](const uint8_t*, size_t) {
    replied = true;
    throw std::runtime_error("reply broke");
  });
  // With no message sent, at() throws and fails the test instead of reading past the end.
  const int64_t sent_id = lines_.HostMessages().at(0).id;

  test::StderrCapture captured_stderr;
  ASSERT_TRUE(test::Deliver(engine_, 1, "c", Bytes{}));
  ASSERT_TRUE(test::Reply(engine_, sent_id, Bytes{1}));
  ASSERT_TRUE(PumpUntil([&] { return handled && replied; }));
  test::PumpQueued();
  const std::string errors = captured_stderr.Finish();

  // ForwardMessage names the channel in its line, while DeliverReply has no channel to name.
  // Substrings are matched, so the order of the two lines does not matter.
  EXPECT_THAT(errors, HasSubstr("Message handler on channel c failed: "
                                "handler broke\n"));
  EXPECT_THAT(errors, HasSubstr("Message reply failed: reply broke\n"));
  // The handler threw before replying, and ForwardMessage does not answer in its place.
  EXPECT_EQ(lines_.ResponseTo(1).state, ResponseState::kNone);
}

// ---- Value channels over the engine ----------------------------------------

// A codec that can decode nothing; it encodes every value as no bytes.
class UndecodableCodec : public MessageCodec {
 protected:
  std::unique_ptr<EncodableValue> DecodeMessageInternal(const uint8_t*,
                                                        size_t) const override {
    // Null reports a failed decode, as opposed to a decoded null value.
    return nullptr;
  }
  std::unique_ptr<std::vector<uint8_t>> EncodeMessageInternal(
      const EncodableValue&) const override {
    return std::make_unique<std::vector<uint8_t>>();
  }
};

TEST_F(BinaryMessengerImplTest, ValueHandlerAnswerArrivesInTheCodecsEncoding) {
  const StandardMessageCodec& codec = StandardMessageCodec::GetInstance();
  MessageChannel channel(messenger_.get(), "values", &codec);
  std::vector<EncodableValue> received;
  channel.SetMessageHandler(
      [&received](const EncodableValue& message, const ValueReply& reply) {
        received.push_back(message);
        reply(EncodableValue(
            ValueList{EncodableValue("ok"), EncodableValue(int32_t{42})}));
      });

  // 1 << 40 does not fit in 32 bits, so the request covers a 64-bit integer, while the answer
  // carries a 32-bit one.
  const EncodableValue request(
      ValueList{EncodableValue("app"), EncodableValue(int64_t{1} << 40)});
  test::Response response =
      DeliverAndWait(1, "values", *codec.EncodeMessage(request));

  ASSERT_EQ(response.state, ResponseState::kAnswered);
  EXPECT_THAT(received, ElementsAre(request));
  const EncodableValue expected(
      ValueList{EncodableValue("ok"), EncodableValue(int32_t{42})});
  EXPECT_EQ(response.bytes, *codec.EncodeMessage(expected));
}

TEST_F(BinaryMessengerImplTest, UndecodableMessageIsAnsweredEmpty) {
  UndecodableCodec codec;
  MessageChannel channel(messenger_.get(), "broken", &codec);
  bool ran = false;
  channel.SetMessageHandler(
      [&ran](const EncodableValue&, const ValueReply&) { ran = true; });

  test::StderrCapture captured_stderr;
  test::Response response = DeliverAndWait(1, "broken", Bytes{1, 2});
  const std::string errors = captured_stderr.Finish();

  // Checked for equality, so the failed decode must print this one line and nothing else.
  EXPECT_EQ(errors, "Unable to decode message on channel broken\n");
  EXPECT_FALSE(ran);
  ASSERT_EQ(response.state, ResponseState::kAnswered);
  EXPECT_EQ(response.bytes, std::nullopt);  // an absent pointer, no bytes
}

TEST_F(BinaryMessengerImplTest, ClearingAValueChannelClearsItsChannel) {
  MessageChannel channel(messenger_.get(), "values",
                         &StandardMessageCodec::GetInstance());
  channel.SetMessageHandler([](const EncodableValue&, const ValueReply&) {});
  // Shows that the channel was registered first; otherwise the empty list below would prove
  // nothing.
  ASSERT_THAT(Channels(), ElementsAre("values"));
  channel.SetMessageHandler(nullptr);
  EXPECT_THAT(Channels(), IsEmpty());
}

}  // namespace
}  // namespace flutter
