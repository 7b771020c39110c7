// The stand-in engine through its raw C interface: creation from the bundle,
// the messenger record's life and lock, delivery and answers on the platform
// thread, and what the Dart side is told at destruction.

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine_client/flutter_windows.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "stand_in/engine/testing/stand_in_testing.h"
#include "testing/file_contents.h"
#include "testing/stderr_capture.h"
#include "testing/temp_folder.h"

namespace stand_in {
namespace {

using ::test::Bytes;
using ::test::EngineLines;
using ::test::PumpUntil;
using ::test::ResponseState;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The record keeps the caller's pointers without copying, so the strings must outlive its use.
// Zeroing it leaves the argument count at 0 and the argument array null, which counts as a valid
// "no arguments".
FlutterDesktopEngineProperties BundleProperties(const wchar_t* assets,
                                                const wchar_t* icu,
                                                const wchar_t* aot) {
  FlutterDesktopEngineProperties properties = {};
  properties.assets_path = assets;
  properties.icu_data_path = icu;
  properties.aot_library_path = aot;
  properties.dart_entrypoint = "";
  return properties;
}

// A fresh folder under the temporary directory, removed with its content.
class TempFolder : public test::TempFolder {
 public:
  TempFolder() : test::TempFolder("velmo-stand-in-") {}

  std::wstring AddFile(const std::wstring& name) {
    // An empty file is enough, because the bundle check looks at the file attributes and never at
    // the content.
    EXPECT_TRUE(test::WriteWholeFile(path() / name, ""));
    return PathOf(name);
  }
  std::wstring AddFolder(const std::wstring& name) {
    EXPECT_TRUE(std::filesystem::create_directory(path() / name));
    return PathOf(name);
  }
  std::wstring PathOf(const std::wstring& name) const {
    return (path() / name).wstring();
  }
};

TEST(StandInEngineCreateTest, RefusesWhenABundleItemIsMissingOrOfTheWrongKind) {
  enum class Item { kFile, kFolder, kNone };
  const struct {
    const char* name;
    Item assets;
    Item icu;
    Item aot;
    bool created;
  } kCases[] = {
      {"complete", Item::kFolder, Item::kFile, Item::kFile, true},
      {"no assets folder", Item::kNone, Item::kFile, Item::kFile, false},
      {"no ICU data", Item::kFolder, Item::kNone, Item::kFile, false},
      {"no AOT library", Item::kFolder, Item::kFile, Item::kNone, false},
      {"assets is a file", Item::kFile, Item::kFile, Item::kFile, false},
      {"ICU data is a folder", Item::kFolder, Item::kFolder, Item::kFile,
       false},
      {"AOT library is a folder", Item::kFolder, Item::kFile, Item::kFolder,
       false},
  };
  // Each case gets its own folder, since the same three names are a file in one case and a folder
  // in another.
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    TempFolder folder;
    // A path comes back even for kNone. The engine then receives a well-formed path with nothing
    // behind it, so the case reaches the search on disk and not the earlier refusal of a null
    // path.
    auto make = [&folder](Item item, const wchar_t* name) {
      switch (item) {
        case Item::kFile:
          return folder.AddFile(name);
        case Item::kFolder:
          return folder.AddFolder(name);
        case Item::kNone:
          break;
      }
      return folder.PathOf(name);
    };
    // These need names of their own: the record stores only their c_str() pointers, and
    // temporaries would be gone before the engine is created.
    const std::wstring assets = make(test.assets, L"flutter_assets");
    const std::wstring icu = make(test.icu, L"icudtl.dat");
    const std::wstring aot = make(test.aot, L"app.so");
    FlutterDesktopEngineProperties properties =
        BundleProperties(assets.c_str(), icu.c_str(), aot.c_str());

    test::StderrCapture captured_stderr;
    FlutterDesktopEngineRef engine = FlutterDesktopEngineCreate(&properties);
    const std::string errors = captured_stderr.Finish();

    EXPECT_EQ(engine != nullptr, test.created);
    if (test.created) {
      EXPECT_THAT(errors, IsEmpty());
    } else {
      // This wording belongs to the disk check. A null path in the record is refused earlier, with
      // a different line.
      EXPECT_THAT(errors, HasSubstr("stand-in engine: missing"));
    }
    if (engine != nullptr) FlutterDesktopEngineDestroy(engine);
  }
}

TEST(StandInEngineCreateTest, ResolvesRelativePathsAgainstTheExecutable) {
  // The current directory holds no bundle; the executable's directory does.
  TempFolder elsewhere;
  // The current directory belongs to the whole process, so it is saved here and put back below for
  // the tests that follow.
  wchar_t previous[MAX_PATH + 1];
  GetCurrentDirectoryW(MAX_PATH + 1, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(elsewhere.path().c_str()));

  FlutterDesktopEngineProperties bundled = BundleProperties(
      L"data\\flutter_assets", L"data\\icudtl.dat", L"data\\app.so");
  FlutterDesktopEngineRef engine = FlutterDesktopEngineCreate(&bundled);
  // Only the last of the three paths differs from the accepted record. The assets folder and the
  // ICU file pass, and the refusal must then name missing.so, which shows that relative paths are
  // really looked up and not just accepted.
  FlutterDesktopEngineProperties missing = BundleProperties(
      L"data\\flutter_assets", L"data\\icudtl.dat", L"data\\missing.so");
  test::StderrCapture captured_stderr;
  FlutterDesktopEngineRef refused = FlutterDesktopEngineCreate(&missing);
  const std::string errors = captured_stderr.Finish();

  // Restored before `elsewhere` goes out of scope, because Windows does not remove a folder that
  // is a process's current directory.
  SetCurrentDirectoryW(previous);
  EXPECT_NE(engine, nullptr);
  EXPECT_EQ(refused, nullptr);
  EXPECT_THAT(errors, HasSubstr("missing.so"));
  if (engine != nullptr) FlutterDesktopEngineDestroy(engine);
}

TEST(StandInEngineCreateTest, RefusesMalformedProperties) {
  EXPECT_EQ(FlutterDesktopEngineCreate(nullptr), nullptr);
  FlutterDesktopEngineProperties no_argv = BundleProperties(
      L"data\\flutter_assets", L"data\\icudtl.dat", L"data\\app.so");
  // The array pointer is still null from the zeroed record, so a count of 2 contradicts it.
  // Arguments are checked before the bundle is searched, hence the expected message.
  no_argv.dart_entrypoint_argc = 2;
  test::StderrCapture captured_stderr;
  EXPECT_EQ(FlutterDesktopEngineCreate(&no_argv), nullptr);
  EXPECT_THAT(captured_stderr.Finish(), HasSubstr("malformed argument list"));
}

// What a raw host callback saw.
struct Seen {
  std::vector<Bytes> messages;
  std::vector<const FlutterDesktopMessageResponseHandle*> handles;
  std::vector<DWORD> threads;
  // Responses the callback gives at once, each with the same handle.
  std::vector<Bytes> answers;
};

// Serves every channel whose test only needs a record of the delivery. `user_data` must be a Seen
// that is still alive whenever the platform thread delivers.
void RecordingCallback(FlutterDesktopMessengerRef messenger,
                       const FlutterDesktopMessage* message, void* user_data) {
  auto* seen = static_cast<Seen*>(user_data);
  // The bytes are copied so that the test can read them after the callback returns. A null pointer
  // with size 0 also ends up as empty Bytes, so a test that must tell absent from empty needs a
  // callback of its own.
  seen->messages.emplace_back(message->message,
                              message->message + message->message_size);
  seen->handles.push_back(message->response_handle);
  seen->threads.push_back(GetCurrentThreadId());
  // With no answers configured the message stays open. Tests rely on this to respond later from
  // elsewhere, or never.
  for (const Bytes& answer : seen->answers) {
    FlutterDesktopMessengerSendResponse(messenger, message->response_handle,
                                        test::PresentData(answer),
                                        answer.size());
  }
}

class StandInEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FlutterDesktopEngineProperties properties = BundleProperties(
        L"data\\flutter_assets", L"data\\icudtl.dat", L"data\\app.so");
    engine_ = FlutterDesktopEngineCreate(&properties);
    // A fatal failure here makes the framework skip the test body, so the tests use the engine and
    // messenger without checking them. TearDown still runs and copes with a null engine.
    ASSERT_NE(engine_, nullptr);
    // No reference is added, so a test that uses the messenger after the engine is gone has to
    // take one first.
    messenger_ = FlutterDesktopEngineGetMessenger(engine_);
  }
  void TearDown() override { DestroyEngine(); }

  // May run twice: a test destroys the engine early and TearDown calls this again. Clearing the
  // pointer turns the second call into a no-op.
  void DestroyEngine() {
    if (engine_ != nullptr) {
      EXPECT_TRUE(FlutterDesktopEngineDestroy(engine_));
    }
    engine_ = nullptr;
  }

  // The engine has an answer for the Dart-side message `id`.
  bool Answered(int64_t id) const { return lines_.Answered(id); }

  // Built with the fixture, before SetUp creates the engine, and destroyed after TearDown. The
  // line sink is therefore in place from the engine's first line to its last.
  EngineLines lines_;
  FlutterDesktopEngineRef engine_ = nullptr;
  FlutterDesktopMessengerRef messenger_ = nullptr;
};

TEST_F(StandInEngineTest, DeliversFromAnyThreadOnThePlatformThread) {
  Seen seen;
  seen.answers = {Bytes{9, 8}};
  FlutterDesktopMessengerSetCallback(messenger_, "c", &RecordingCallback,
                                     &seen);
  std::thread sender([this] {
    EXPECT_TRUE(test::Deliver(engine_, 1, "c", Bytes{1, 2, 3}));
  });
  // Joined before anything is pumped. Had the callback run on the sending thread, it would already
  // have recorded that thread's id, and the thread check below would fail.
  sender.join();

  ASSERT_TRUE(PumpUntil([this] { return Answered(1); }));
  EXPECT_THAT(seen.messages, ElementsAre(Bytes{1, 2, 3}));
  EXPECT_THAT(seen.threads, ElementsAre(GetCurrentThreadId()));
  EXPECT_EQ(lines_.ResponseTo(1).bytes, Bytes({9, 8}));
}

TEST_F(StandInEngineTest, KeepsAbsentAndEmptyMessagesApart) {
  Seen seen;
  seen.answers = {Bytes{}};
  FlutterDesktopMessengerSetCallback(messenger_, "c", &RecordingCallback,
                                     &seen);
  std::vector<bool> pointer_present;
  // A callback of its own, because it has to look at the pointer itself. The lambda captures
  // nothing, so that it converts to a plain function pointer, and the vector travels through
  // `user_data`.
  FlutterDesktopMessengerSetCallback(
      messenger_, "p",
      [](FlutterDesktopMessengerRef messenger,
         const FlutterDesktopMessage* message, void* user_data) {
        static_cast<std::vector<bool>*>(user_data)->push_back(
            message->message != nullptr);
        FlutterDesktopMessengerSendResponse(messenger, message->response_handle,
                                            nullptr, 0);
      },
      &pointer_present);
  // No value arrives as a null pointer, while empty Bytes arrive as a present pointer with size 0.
  ASSERT_TRUE(test::Deliver(engine_, 1, "p", std::nullopt));
  ASSERT_TRUE(test::Deliver(engine_, 2, "p", Bytes{}));
  ASSERT_TRUE(test::Deliver(engine_, 3, "c", Bytes{}));
  ASSERT_TRUE(
      PumpUntil([this] { return Answered(1) && Answered(2) && Answered(3); }));

  // The difference has to survive in both directions: messages 1 and 2 give false and true on the
  // way in, and a null answer reads back as no value while an empty one reads back as empty Bytes.
  EXPECT_THAT(pointer_present, ElementsAre(false, true));
  EXPECT_EQ(lines_.ResponseTo(1).bytes, std::nullopt);
  EXPECT_EQ(lines_.ResponseTo(3).bytes, Bytes{});
}

TEST_F(StandInEngineTest, AnswersAChannelWithoutHandlerItself) {
  ASSERT_TRUE(test::Deliver(engine_, 4, "nobody", Bytes{1}));
  ASSERT_TRUE(PumpUntil([this] { return Answered(4); }));
  // A separate state, because a handler may also answer with nothing. Only kUnhandled says that no
  // handler was there.
  EXPECT_EQ(lines_.ResponseTo(4).state, ResponseState::kUnhandled);
}

TEST_F(StandInEngineTest, ReportsASecondResponseToOneHandleAndKeepsTheFirst) {
  Seen seen;
  seen.answers = {Bytes{1}, Bytes{2}};
  FlutterDesktopMessengerSetCallback(messenger_, "c", &RecordingCallback,
                                     &seen);
  ASSERT_TRUE(test::Deliver(engine_, 5, "c", Bytes{}));

  // Both responses are sent inside the callback, which runs during the pump, so the capture has to
  // span it. Once message 5 counts as answered and the pump returns, the second attempt has been
  // made too.
  test::StderrCapture captured_stderr;
  ASSERT_TRUE(PumpUntil([this] { return Answered(5); }));
  const std::string errors = captured_stderr.Finish();

  EXPECT_EQ(lines_.ResponseTo(5).bytes, Bytes{1});
  // ResponseTo gives the latest line for an id, so a second response that got through would show
  // as {2} above and as a count of 2 here.
  EXPECT_EQ(lines_.All<stand_in::EngineResponse>().size(), 1u);
  EXPECT_THAT(errors, HasSubstr("answered or unknown ignored"));
}

TEST_F(StandInEngineTest, RejectsAResponseHandleItNeverGaveOut) {
  test::StderrCapture captured_stderr;
  // Null stands in for a handle that was never handed out. The call returns nothing, so the
  // refusal shows only on the standard error stream and in the lack of a response line.
  FlutterDesktopMessengerSendResponse(messenger_, nullptr, nullptr, 0);
  EXPECT_THAT(captured_stderr.Finish(),
              HasSubstr("answered or unknown ignored"));
  EXPECT_THAT(lines_.All<stand_in::EngineResponse>(), IsEmpty());
}

TEST_F(StandInEngineTest, MarshalsAResponseFromAnotherThread) {
  Seen seen;
  FlutterDesktopMessengerSetCallback(messenger_, "c", &RecordingCallback,
                                     &seen);
  ASSERT_TRUE(test::Deliver(engine_, 6, "c", Bytes{}));
  // Waits for the handle and not for an answer, because this callback gives none.
  ASSERT_TRUE(PumpUntil([&seen] { return !seen.handles.empty(); }));

  std::thread responder([this, &seen] {
    // The lock is held across both the availability check and the response, so the engine cannot
    // go away between the two.
    FlutterDesktopMessengerRef locked = FlutterDesktopMessengerLock(messenger_);
    ASSERT_TRUE(FlutterDesktopMessengerIsAvailable(locked));
    const uint8_t answer[] = {7};
    FlutterDesktopMessengerSendResponse(locked, seen.handles[0], answer, 1);
    FlutterDesktopMessengerUnlock(locked);
  });
  // The responder has finished before this thread pumps again, so the state checked next is that
  // of a response which was sent but not yet passed on.
  responder.join();

  // Not seen by the Dart side until the platform thread runs.
  EXPECT_EQ(lines_.ResponseTo(6).state, ResponseState::kNone);
  ASSERT_TRUE(PumpUntil([this] { return Answered(6); }));
  EXPECT_EQ(lines_.ResponseTo(6).bytes, Bytes{7});
}

TEST_F(StandInEngineTest, MessengerOutlivesTheEngineWhileReferenced) {
  // Pairs with the release at the end of the test. Without this reference the record could not be
  // used after the engine is destroyed.
  FlutterDesktopMessengerRef kept = FlutterDesktopMessengerAddRef(messenger_);
  ASSERT_EQ(kept, messenger_);
  EXPECT_TRUE(FlutterDesktopMessengerIsAvailable(kept));
  DestroyEngine();

  // Lock is recursive on one thread.
  FlutterDesktopMessengerRef locked = FlutterDesktopMessengerLock(kept);
  // Takes the lock a second time on the same thread, which would hang if it were not recursive.
  // Each of the two locks has its own unlock below.
  EXPECT_EQ(FlutterDesktopMessengerLock(kept), kept);
  EXPECT_FALSE(FlutterDesktopMessengerIsAvailable(kept));
  FlutterDesktopMessengerUnlock(kept);
  FlutterDesktopMessengerUnlock(locked);

  const uint8_t bytes[] = {1};
  EXPECT_FALSE(FlutterDesktopMessengerSend(kept, "c", bytes, 1));
  test::StderrCapture captured_stderr;
  // While the engine lives, a null handle is reported as "answered or unknown". Here the shutdown
  // is reported instead, so the engine's absence takes precedence over the state of the handle.
  FlutterDesktopMessengerSendResponse(kept, nullptr, bytes, 1);
  EXPECT_THAT(captured_stderr.Finish(),
              HasSubstr("response after engine shutdown dropped"));
  FlutterDesktopMessengerRelease(kept);

  // The refused send must leave no line behind, and nothing may follow the destruction event.
  EXPECT_THAT(lines_.HostMessages(), IsEmpty());
  EXPECT_EQ(lines_.Events().back().name, "engine_destroyed");
}

TEST_F(StandInEngineTest, RecordsUnansweredMessagesAtDestruction) {
  Seen seen;  // keeps the handles, never answers
  FlutterDesktopMessengerSetCallback(messenger_, "c", &RecordingCallback,
                                     &seen);
  ASSERT_TRUE(test::Deliver(engine_, 7, "c", Bytes{}));
  ASSERT_TRUE(test::Deliver(engine_, 8, "c", Bytes{}));
  // This pump delivers 7 and 8. Message 9 is sent after it and nothing pumps again before the
  // destruction, so 9 is still in the queue at that point.
  ASSERT_TRUE(PumpUntil([&seen] { return seen.handles.size() == 2; }));
  // Still queued, never delivered.
  ASSERT_TRUE(test::Deliver(engine_, 9, "c", Bytes{}));

  DestroyEngine();

  // Both kinds are reported, in the order sent: 7 and 8 were delivered but left open, 9 never
  // reached the handler. The handle count stays at 2 because destruction does not deliver what is
  // queued.
  EXPECT_THAT(lines_.Unanswered(), ElementsAre(7, 8, 9));
  EXPECT_EQ(seen.handles.size(), 2u);
  const std::vector<test::Event> events = lines_.Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().name, "engine_destroyed");
}

TEST_F(StandInEngineTest, SurvivesDestructionFromInsideAHandler) {
  FlutterDesktopMessengerSetCallback(
      messenger_, "c",
      [](FlutterDesktopMessengerRef, const FlutterDesktopMessage*,
         void* user_data) {
        // `user_data` is the address of the fixture's `engine_`. Clearing it through the pointer
        // ends the wait below and keeps TearDown from destroying the engine again.
        auto* engine = static_cast<FlutterDesktopEngineRef*>(user_data);
        EXPECT_TRUE(FlutterDesktopEngineDestroy(*engine));
        *engine = nullptr;
      },
      &engine_);
  // Both in one batch of the platform thread's queue.
  ASSERT_TRUE(test::Deliver(engine_, 1, "c", Bytes{}));
  // Already queued when the handler for message 1 destroys the engine, so the delivery loop has to
  // stop without touching the engine or calling the handler again.
  ASSERT_TRUE(test::Deliver(engine_, 2, "c", Bytes{}));

  ASSERT_TRUE(PumpUntil([this] { return engine_ == nullptr; }));
  // The wait ends as soon as the engine is gone. Pumping the rest gives any leftover work for
  // message 2 its chance to run before the result is checked.
  test::PumpQueued();
  EXPECT_THAT(lines_.Unanswered(), ElementsAre(1, 2));
}

TEST_F(StandInEngineTest, RecordsHandlersPerChannel) {
  Seen seen;
  FlutterDesktopMessengerSetCallback(messenger_, "b", &RecordingCallback,
                                     &seen);
  FlutterDesktopMessengerSetCallback(messenger_, "a", &RecordingCallback,
                                     &seen);
  FlutterDesktopMessengerSetCallback(messenger_, "b", nullptr, nullptr);
  // Clearing a channel that never had a handler still yields an event, though it changes nothing
  // in the state.
  FlutterDesktopMessengerSetCallback(messenger_, "never", nullptr, nullptr);

  // The state holds only the handlers present now, so "b" is gone from it, while the events below
  // keep the full history in call order.
  const std::optional<stand_in::PeerState> state = lines_.Info(engine_);
  ASSERT_TRUE(state.has_value());
  EXPECT_THAT(state->channels, ElementsAre("a"));
  EXPECT_THAT(lines_.Events(),
              ElementsAre(test::Event{"handler_set", "b"},
                          test::Event{"handler_set", "a"},
                          test::Event{"handler_cleared", "b"},
                          test::Event{"handler_cleared", "never"}));
}

struct HostReplySeen {
  std::vector<Bytes> replies;
  std::vector<DWORD> threads;
};

// Copies the reply for later reading. A repeated reply would add a second entry, which is how the
// test detects one.
void RecordingReply(const uint8_t* data, size_t size, void* user_data) {
  auto* seen = static_cast<HostReplySeen*>(user_data);
  seen->replies.emplace_back(data, data + size);
  seen->threads.push_back(GetCurrentThreadId());
}

TEST_F(StandInEngineTest, RepliesToAHostMessageOnceOnThePlatformThread) {
  HostReplySeen seen;
  const uint8_t message[] = {4, 5};
  ASSERT_TRUE(FlutterDesktopMessengerSendWithReply(messenger_, "out", message,
                                                   2, &RecordingReply, &seen));
  ASSERT_TRUE(FlutterDesktopMessengerSend(messenger_, "quiet", nullptr, 0));

  // Read without pumping: host messages have reached the sink by the time the send calls return.
  const std::vector<stand_in::EngineMessage> sent = lines_.HostMessages();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].channel, "out");
  EXPECT_EQ(sent[0].bytes, Bytes({4, 5}));
  EXPECT_TRUE(sent[0].expects_reply);
  EXPECT_EQ(sent[1].channel, "quiet");
  EXPECT_EQ(sent[1].bytes, std::nullopt);
  EXPECT_FALSE(sent[1].expects_reply);

  // The first reply uses up the id, so the second one finds nothing waiting. Both calls still
  // return true, since the refusal comes later as an error line and not as a failed call.
  std::thread dart([this, id = sent[0].id] {
    EXPECT_TRUE(test::Reply(engine_, id, Bytes{6}));
    EXPECT_TRUE(test::Reply(engine_, id, Bytes{6}));
  });
  dart.join();
  // "quiet" was sent without a reply callback, so its id never awaits a reply and this is refused
  // in the same way.
  EXPECT_TRUE(test::Reply(engine_, sent[1].id, std::nullopt));

  ASSERT_TRUE(PumpUntil([&seen] { return !seen.replies.empty(); }));
  // The wait ends at the first reply. The duplicate and the reply to "quiet" may still be queued,
  // and their errors appear only once they are processed.
  test::PumpQueued();
  EXPECT_THAT(seen.replies, ElementsAre(Bytes{6}));
  EXPECT_THAT(seen.threads, ElementsAre(GetCurrentThreadId()));
  const std::string refused = " no host message awaits a reply under this id";
  EXPECT_THAT(
      lines_.Errors(),
      ElementsAre("reply " + std::to_string(sent[0].id) + ":" + refused,
                  "reply " + std::to_string(sent[1].id) + ":" + refused));
}

TEST_F(StandInEngineTest, RefusesDestructionOffThePlatformThread) {
  // Starts as true, so the check fails unless the thread really stores a false result.
  bool destroyed = true;
  test::StderrCapture captured_stderr;
  std::thread other(
      [this, &destroyed] { destroyed = FlutterDesktopEngineDestroy(engine_); });
  other.join();
  EXPECT_THAT(captured_stderr.Finish(), HasSubstr("platform thread"));
  EXPECT_FALSE(destroyed);
  // The refusal must leave the engine fully alive. TearDown then destroys it from this thread and
  // expects success.
  EXPECT_TRUE(FlutterDesktopMessengerIsAvailable(messenger_));
}

}  // namespace
}  // namespace stand_in
