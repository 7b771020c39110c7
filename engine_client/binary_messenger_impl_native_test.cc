// The binary messenger over a fake of the engine's messenger functions, in
// the native tree under the sanitizers: handler lifetime and concurrent
// replies.

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine_client/binary_messenger_impl.h"
#include "engine_client/testing/fake_engine_messenger.h"
#include "gtest/gtest.h"
#include "testing/stderr_capture.h"

namespace flutter {
namespace {

using test::FakeEngineMessenger;
using test::StderrCapture;

constexpr char kDuplicateLine[] =
    "Error: Response can be set only once. Ignoring duplicate response.\n";

// What happened to the captures of one handler.
struct Watch {
  bool running = false;
  bool destroyed_while_running = false;
  bool destroyed = false;
};

// A capture that records when the handler holding it is destroyed, and
// whether that happened while the handler was still running.
class Sentinel {
 public:
  explicit Sentinel(std::shared_ptr<Watch> watch) : watch_(std::move(watch)) {}
  Sentinel(const Sentinel& other) = default;
  Sentinel(Sentinel&& other) noexcept : watch_(std::move(other.watch_)) {}
  Sentinel& operator=(const Sentinel&) = delete;
  ~Sentinel() {
    if (!watch_) return;
    watch_->destroyed = true;
    if (watch_->running) watch_->destroyed_while_running = true;
  }
  // Reads the capture (freed memory if the handler is gone).
  bool alive() const { return !watch_->destroyed; }

 private:
  std::shared_ptr<Watch> watch_;
};

TEST(BinaryMessengerImplNativeTest, HandlerChangingItsChannelRunsToItsEnd) {
  struct Case {
    const char* name;
    // Done by the handler while it runs.
    void (*change)(std::unique_ptr<BinaryMessengerImpl>* messenger);
  };
  const Case kCases[] = {
      {"sets a new handler on its channel",
       [](std::unique_ptr<BinaryMessengerImpl>* messenger) {
         (*messenger)
             ->SetMessageHandler(
                 "c", [](const uint8_t*, size_t, const ByteReply&) {});
       }},
      {"clears its channel",
       [](std::unique_ptr<BinaryMessengerImpl>* messenger) {
         (*messenger)->SetMessageHandler("c", nullptr);
       }},
      {"ends the registrar or engine that owns the messenger",
       [](std::unique_ptr<BinaryMessengerImpl>* messenger) {
         messenger->reset();
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeEngineMessenger engine;
    auto messenger = std::make_unique<BinaryMessengerImpl>(engine.handle());
    auto watch = std::make_shared<Watch>();
    bool alive_after_change = false;
    messenger->SetMessageHandler(
        "c", [&, sentinel = Sentinel(watch), watch, change = c.change](
                 const uint8_t*, size_t, const ByteReply& reply) {
          watch->running = true;
          change(&messenger);
          alive_after_change = sentinel.alive();
          const uint8_t answer[] = {7};
          reply(answer, 1);
          watch->running = false;
        });
    ASSERT_TRUE(engine.Deliver("c", {}));

    EXPECT_TRUE(alive_after_change);
    EXPECT_FALSE(watch->destroyed_while_running);
    EXPECT_TRUE(watch->destroyed);  // Once the dispatch let go of it.
    EXPECT_EQ(engine.responses(), std::vector<std::vector<uint8_t>>{{7}});
  }
}

TEST(BinaryMessengerImplNativeTest, TwoThreadsAnsweringOneReplySendOnce) {
  FakeEngineMessenger engine;
  BinaryMessengerImpl messenger(engine.handle());
  ByteReply kept;
  messenger.SetMessageHandler(
      "c", [&kept](const uint8_t*, size_t, const ByteReply& reply) {
        kept = reply;
      });
  ASSERT_TRUE(engine.Deliver("c", {}));
  ASSERT_TRUE(static_cast<bool>(kept));

  // The first response waits inside the engine until a second responder has
  // tested availability or the limit passes: a responder that does not wait
  // for the messenger lock would get in and send a second response.
  engine.handle()->hold_response_until_checks = 2;
  engine.handle()->hold_limit = std::chrono::milliseconds(300);

  std::mutex start_lock;
  std::condition_variable start;
  bool go = false;
  auto answer = [&](ByteReply reply, uint8_t byte) {
    {
      std::unique_lock<std::mutex> hold(start_lock);
      start.wait(hold, [&go] { return go; });
    }
    reply(&byte, 1);
  };
  StderrCapture capture;
  std::thread first(answer, kept, uint8_t{1});
  std::thread second(answer, kept, uint8_t{2});
  {
    std::lock_guard<std::mutex> hold(start_lock);
    go = true;
  }
  start.notify_all();
  first.join();
  second.join();

  EXPECT_EQ(capture.Finish(), kDuplicateLine);
  const std::vector<std::vector<uint8_t>> responses = engine.responses();
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].size(), 1u);
}

TEST(BinaryMessengerImplNativeTest, ReplyAfterTheEngineEndedDoesNothing) {
  FakeEngineMessenger engine;
  auto messenger = std::make_unique<BinaryMessengerImpl>(engine.handle());
  ByteReply kept;
  messenger->SetMessageHandler(
      "c", [&kept](const uint8_t*, size_t, const ByteReply& reply) {
        kept = reply;
      });
  ASSERT_TRUE(engine.Deliver("c", {}));
  engine.EndEngine();
  messenger.reset();

  StderrCapture capture;
  const uint8_t late[] = {5};
  kept(late, 1);
  kept(late, 1);
  EXPECT_EQ(capture.Finish(), "");
  EXPECT_TRUE(engine.responses().empty());
}

}  // namespace
}  // namespace flutter
