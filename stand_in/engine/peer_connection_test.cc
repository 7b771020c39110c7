// The stand-in engine with a peer: a loopback TCP server in the test process
// plays the Dart side over the peer protocol while the test thread is the
// engine's platform thread.

#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/hex.h"
#include "base/win32_handles.h"
#include "engine_client/flutter_windows.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "stand_in/engine/stand_in_control.h"
#include "stand_in/engine/testing/stand_in_testing.h"
#include "stand_in/engine/testing/test_top_level_window.h"
#include "stand_in/protocol/peer_protocol.h"
#include "testing/stderr_capture.h"

namespace stand_in {
namespace {

using ::test::Bytes;
using ::test::PumpUntil;
using ::test::TestTopLevelWindow;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Limits one wait inside TestPeer, so that a line that never comes fails the test instead of
// hanging it. Each call starts the time afresh, so a test that takes several lines can last longer
// in total.
constexpr std::chrono::milliseconds kWait{5000};

// The Dart side's end: listens on an ephemeral loopback port, takes one
// connection, and reads lines on a thread of its own. Like a well-behaved
// peer it closes its sending side once the engine reports
// "engine_destroyed" (unless told to stay open), and it keeps reading until
// the engine closes the connection.
class TestPeer {
 public:
  explicit TestPeer(bool close_when_engine_ends = true)
      : close_when_engine_ends_(close_when_engine_ends) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_.reset(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0, so the system picks a free one, and getsockname below reads back which.
    // Tests running side by side therefore do not compete for a fixed port.
    bind(listener_.get(), reinterpret_cast<sockaddr*>(&address),
         sizeof(address));
    // The system completes a connection to a listening socket before accept is called. That lets
    // the engine connect during its creation, on the same thread that calls Accept only
    // afterwards.
    listen(listener_.get(), 1);
    int size = sizeof(address);
    getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    stop_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  }

  ~TestPeer() {
    // The reader uses both the connection and this event, so it is stopped and joined before
    // either is closed.
    SetEvent(stop_.get());
    if (reader_.joinable()) reader_.join();
    // Closed before Winsock is released.
    connection_.reset();
    listener_.reset();
    WSACleanup();
  }

  TestPeer(const TestPeer&) = delete;
  TestPeer& operator=(const TestPeer&) = delete;

  std::string Switch() const {
    return "--peer=127.0.0.1:" + std::to_string(port_);
  }

  // Takes the engine's connection (made while the engine was created).
  bool Accept() {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listener_.get(), &readable);
    timeval limit = {5, 0};
    // Waits at most five seconds, since a bare accept would block for good if the engine never
    // connected.
    if (select(0, &readable, nullptr, nullptr, &limit) != 1) return false;
    connection_.reset(accept(listener_.get(), nullptr, nullptr));
    if (!connection_) return false;
    socket_event_.reset(WSACreateEvent());
    // Makes the connection non-blocking, which is why Send has to deal with WSAEWOULDBLOCK. Lines
    // the engine sent before this point still signal the event.
    WSAEventSelect(connection_.get(), socket_event_.get(), FD_READ | FD_CLOSE);
    // Started last, because ReadLoop uses both the connection and its event from its first step.
    reader_ = std::thread([this] { ReadLoop(); });
    return true;
  }

  // Sends `line` and a newline.
  void Send(const std::string& line) {
    std::string framed = line + "\n";
    // Shared with the shutdown in ReadLoop, so the sending side cannot be closed in the middle of
    // a line.
    std::lock_guard<std::mutex> lock(write_mutex_);
    size_t offset = 0;
    while (offset < framed.size()) {
      const int sent = send(connection_.get(), framed.data() + offset,
                            static_cast<int>(framed.size() - offset), 0);
      // A send may take only part of the text; `offset` marks where the next one goes on.
      if (sent > 0) {
        offset += static_cast<size_t>(sent);
      } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(connection_.get(), &writable);
        // Waits without a limit and without pumping messages, so it relies on the engine's reader
        // thread to empty the other end.
        select(0, nullptr, &writable, nullptr, nullptr);
      } else {
        ADD_FAILURE() << "send failed: " << WSAGetLastError();
        return;
      }
    }
  }

  // The next line, read as the peer reads it; pumps the calling thread's
  // messages while it waits. None when the engine closed the connection or on
  // time-out.
  std::optional<EngineLine> NextLine() {
    std::optional<std::string> text;
    const bool ready = PumpUntil(
        [&] {
          std::lock_guard<std::mutex> lock(mutex_);
          // The queue is looked at before ended_, so lines that arrived ahead of the end are still
          // handed out after the connection has closed.
          if (!lines_.empty()) {
            text = std::move(lines_.front());
            lines_.pop_front();
            return true;
          }
          return ended_;
        },
        kWait);
    // The wait also succeeds when the engine has closed the connection, and then there is no text.
    // Callers that must tell this from a time-out ask Ended.
    if (!ready || !text) return std::nullopt;
    EngineLine line;
    std::string error;
    // An unreadable line fails the test but is still returned and recorded, so received() shows
    // its text.
    EXPECT_TRUE(ReadEngineLine(*text, &line, &error)) << error;
    received_.push_back(*text);
    return line;
  }

  // The next line of the op `Op`; earlier lines are skipped.
  template <typename Op>
  std::optional<Op> Next() {
    for (;;) {
      std::optional<EngineLine> line = NextLine();
      if (!line) return std::nullopt;
      if (auto* op = std::get_if<Op>(&*line)) return std::move(*op);
    }
  }

  // The engine closed the connection and every line before that was taken.
  bool Ended() {
    return PumpUntil(
        [&] {
          std::lock_guard<std::mutex> lock(mutex_);
          return ended_ && lines_.empty();
        },
        kWait);
  }

  // The lines taken so far, as received.
  const std::vector<std::string>& received() const { return received_; }

  // Whether the engine has sent the event `name`, taken or not.
  bool Saw(const std::string& name) {
    const std::string member = "\"name\":\"" + name + "\"";
    const auto holds = [&](const std::string& line) {
      return line.find(member) != std::string::npos;
    };
    std::lock_guard<std::mutex> lock(mutex_);
    return std::any_of(lines_.begin(), lines_.end(), holds) ||
           std::any_of(received_.begin(), received_.end(), holds);
  }

 private:
  void ReadLoop() {
    std::string partial;
    char buffer[4096];
    // The socket comes first here, so index 0 means data or a close. The stop event and a failed
    // wait both leave the loop.
    const HANDLE events[2] = {socket_event_.get(), stop_.get()};
    for (;;) {
      if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
        break;
      }
      WSANETWORKEVENTS network_events;
      WSAEnumNetworkEvents(connection_.get(), socket_event_.get(),
                           &network_events);
      bool end = false;
      for (;;) {
        const int received = recv(connection_.get(), buffer, sizeof(buffer), 0);
        if (received > 0) {
          partial.append(buffer, static_cast<size_t>(received));
          continue;
        }
        // Zero means the engine closed its side, and an error other than WSAEWOULDBLOCK means the
        // connection broke. Either way the lines already in `partial` are cut and queued below
        // before the loop ends.
        end = received == 0 || WSAGetLastError() != WSAEWOULDBLOCK;
        break;
      }
      size_t newline;
      // Cuts off whole lines and keeps the rest for the next read: "ab\ncd" gives the line "ab"
      // and leaves "cd".
      while ((newline = partial.find('\n')) != std::string::npos) {
        std::string line = partial.substr(0, newline);
        partial.erase(0, newline + 1);
        if (close_when_engine_ends_ &&
            line.find("\"name\":\"engine_destroyed\"") != std::string::npos) {
          // Ending this side makes the engine's recv return 0, so its Close need not wait the full
          // kCloseWait. The lock is released before mutex_ is taken, so the two are never held
          // together here.
          std::lock_guard<std::mutex> lock(write_mutex_);
          shutdown(connection_.get(), SD_SEND);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(std::move(line));
      }
      // Wakes a pump waiting on the test thread.
      PostThreadMessageW(test_thread_, WM_NULL, 0, 0);
      if (end) break;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Set only after the last lines were queued, so a reader that sees it finds them there. The
    // flag changes after the wake-up above, hence the second message.
    ended_ = true;
    PostThreadMessageW(test_thread_, WM_NULL, 0, 0);
  }

  const bool close_when_engine_ends_;
  // Taken at construction, so a TestPeer has to be created on the thread that later pumps
  // messages; the wake-ups go there.
  const DWORD test_thread_ = GetCurrentThreadId();
  base::UniqueSocket listener_;
  base::UniqueSocket connection_;
  base::UniqueKernelHandle socket_event_;
  base::UniqueKernelHandle stop_;
  uint16_t port_ = 0;
  std::thread reader_;
  // Covers the sending side: whole lines in Send and the shutdown in ReadLoop.
  std::mutex write_mutex_;
  std::mutex mutex_;
  std::deque<std::string> lines_;  // Guarded by mutex_.
  bool ended_ = false;             // Guarded by mutex_.
  // Has no lock of its own need: the test thread alone fills and reads it.
  std::vector<std::string> received_;
};

// A host channel handler that records what it got and answers as told.
struct Handler {
  std::vector<std::optional<Bytes>> messages;
  // Kept so that a test can answer later, even from another thread, when `answer_now` is false.
  std::vector<const FlutterDesktopMessageResponseHandle*> handles;
  // The answer: none for an absent pointer; not answering at all when
  // `answer_now` is false.
  bool answer_now = true;
  std::optional<Bytes> answer;
};

void HandleMessage(FlutterDesktopMessengerRef messenger,
                   const FlutterDesktopMessage* message, void* user_data) {
  auto* handler = static_cast<Handler*>(user_data);
  // A null pointer is recorded as none and a message of size 0 as empty Bytes, because the
  // protocol tells null from "".
  handler->messages.push_back(
      message->message == nullptr
          ? std::nullopt
          : std::optional<Bytes>(Bytes(
                message->message, message->message + message->message_size)));
  handler->handles.push_back(message->response_handle);
  if (!handler->answer_now) return;
  // An absent answer goes out as null with size 0. An empty one has to differ from that, and
  // data() of an empty vector may be null, so its pointer comes from test::PresentData.
  FlutterDesktopMessengerSendResponse(
      messenger, message->response_handle,
      handler->answer ? test::PresentData(*handler->answer) : nullptr,
      handler->answer ? handler->answer->size() : 0);
}

// Gives each test a running engine that is connected to a TestPeer and has already said hello. The
// test thread creates the engine, so it has to pump messages for work that is due on the platform
// thread; the waiting methods of TestPeer do this.
class PeerTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(std::make_unique<TestPeer>()); }

  void Start(std::unique_ptr<TestPeer> peer) {
    peer_ = std::move(peer);
    // The peer switch stands between ordinary arguments, followed by a non-ASCII one in UTF-8 and
    // an empty one, so that a dropped, reordered or re-encoded argument shows up in the hello
    // line.
    arguments_ = {"--first", peer_->Switch(), "\xC3\xBC", ""};
    // These pointers refer to the strings in arguments_, which is complete by now; adding to it
    // afterwards could move them.
    std::vector<const char*> argv;
    for (const std::string& argument : arguments_) {
      argv.push_back(argument.c_str());
    }
    FlutterDesktopEngineProperties properties = test::BundleProperties();
    properties.dart_entrypoint = "main";
    properties.dart_entrypoint_argc = static_cast<int32_t>(argv.size());
    properties.dart_entrypoint_argv = argv.data();
    engine_ = FlutterDesktopEngineCreate(&properties);
    ASSERT_NE(engine_, nullptr);
    messenger_ = FlutterDesktopEngineGetMessenger(engine_);
    ASSERT_TRUE(peer_->Accept());
    // Taken here so that the first line a test reads is one it caused. The text stays available as
    // received().front().
    hello_ = peer_->NextLine();
    ASSERT_TRUE(hello_.has_value());
  }

  void TearDown() override {
    // The engine ends while the peer still runs, so its last lines are read and its close is
    // answered. The window follows; its destroy callback calls EndEngine again, which then finds
    // nothing to do.
    EndEngine();
    window_.reset();
    peer_.reset();
  }

  // Hands the engine to a view controller whose view sits in a test window
  // that offers its messages to the engine and ends the controller when it
  // is destroyed.
  void AddView(const wchar_t* title = L"Peer host", int x = 30, int y = 40,
               int width = 500, int height = 300) {
    // The size given here, 320 by 200, is what the view_created event reports.
    controller_ = FlutterDesktopViewControllerCreate(320, 200, engine_);
    ASSERT_NE(controller_, nullptr);
    window_ = std::make_unique<TestTopLevelWindow>(title, x, y, width, height);
    // Passes the address of controller_ rather than its value, so the window can see it become
    // null once EndEngine has run.
    window_->OfferMessagesTo(&controller_);
    window_->set_on_destroy([this] { EndEngine(); });
    window_->AttachContent(FlutterDesktopViewGetHWND(
        FlutterDesktopViewControllerGetView(controller_)));
  }

  // Ends the engine: through its controller when it has one.
  void EndEngine() {
    // Both members are cleared before anything is destroyed. Should the window's destroy callback
    // call this method again meanwhile, it finds two null references and returns, so nothing is
    // destroyed twice.
    FlutterDesktopViewControllerRef controller = controller_;
    FlutterDesktopEngineRef engine = engine_;
    controller_ = nullptr;
    engine_ = nullptr;
    // The controller was handed the engine, so destroying the controller is enough; the engine is
    // destroyed directly only when no view was added.
    if (controller != nullptr) {
      FlutterDesktopViewControllerDestroy(controller);
    } else if (engine != nullptr) {
      FlutterDesktopEngineDestroy(engine);
    }
  }

  // The "name" of every event line received from now up to the end.
  std::vector<std::string> EventsToTheEnd() {
    std::vector<std::string> names;
    while (std::optional<EngineLine> line = peer_->NextLine()) {
      if (const auto* event = std::get_if<EngineEvent>(&*line)) {
        names.emplace_back(EventName(*event));
      }
    }
    return names;
  }

  std::unique_ptr<TestPeer> peer_;
  std::vector<std::string> arguments_;
  FlutterDesktopEngineRef engine_ = nullptr;
  FlutterDesktopMessengerRef messenger_ = nullptr;
  FlutterDesktopViewControllerRef controller_ = nullptr;
  std::unique_ptr<TestTopLevelWindow> window_;
  std::optional<EngineLine> hello_;
};

TEST_F(PeerTest, SaysHelloWithTheStartParametersAsReceived) {
  // Compares the raw text, which also fixes the order of the members and the escaping: each
  // backslash of a path is doubled in JSON, while the non-ASCII argument stays plain UTF-8.
  EXPECT_EQ(peer_->received().front(),
            "{\"op\":\"hello\",\"assets_path\":\"data\\\\flutter_assets\","
            "\"icu_data_path\":\"data\\\\icudtl.dat\","
            "\"aot_library_path\":\"data\\\\app.so\",\"entrypoint\":\"main\","
            "\"arguments\":[\"--first\",\"" +
                peer_->Switch() + "\",\"\xC3\xBC\",\"\"]}");
}

TEST_F(PeerTest, ReportsEveryEventInOrderAndClosesAfterTheLast) {
  FlutterDesktopEngineGetPluginRegistrar(engine_, "plugin_a");
  // Asking again for the same plugin must not count twice: the list below has one registrar line,
  // and engine_destroyed reports one registrar.
  FlutterDesktopEngineGetPluginRegistrar(engine_, "plugin_a");
  Handler handler;
  FlutterDesktopMessengerSetCallback(messenger_, "ch", &HandleMessage,
                                     &handler);
  FlutterDesktopMessengerSetCallback(messenger_, "ch", nullptr, nullptr);
  AddView();
  // Without this wait the window could be shown before the first frame, and the order of the two
  // events would not be fixed.
  ASSERT_TRUE(PumpUntil([this] { return peer_->Saw("first_frame"); }));
  ShowWindow(window_->hwnd(), SW_SHOWNORMAL);
  ASSERT_TRUE(PumpUntil([this] { return peer_->Saw("window_shown"); }));
  EndEngine();

  std::vector<std::string> lines;
  while (std::optional<EngineLine> line = peer_->NextLine()) {
    // Keeps the text rather than the parsed line, so that the comparison covers every member as it
    // was sent.
    lines.push_back(peer_->received().back());
  }
  EXPECT_TRUE(peer_->Ended());
  EXPECT_THAT(
      lines,
      ElementsAre(
          R"({"op":"event","name":"registrar","plugin":"plugin_a"})",
          R"({"op":"event","name":"handler_set","channel":"ch"})",
          R"({"op":"event","name":"handler_cleared","channel":"ch"})",
          R"({"op":"event","name":"view_created","width":320,"height":200})",
          R"({"op":"event","name":"first_frame"})",
          R"({"op":"event","name":"window_shown"})",
          R"({"op":"unanswered","ids":[]})",
          R"({"op":"event","name":"engine_destroyed",)"
          R"("registrars_destroyed":1,"destruction_handlers":0})"));
}

TEST_F(PeerTest, DeliversSendsToTheHandlerAndReturnsItsResponse) {
  const struct {
    const char* name;
    // Holds the JSON value with its quotes, so that a case can also send a bare null.
    const char* bytes;  // as sent
    std::optional<Bytes> delivered;
    std::optional<Bytes> answer;
    const char* response;  // the "bytes" member as received
  } kCases[] = {
      {"bytes", "\"01ff\"", Bytes{0x01, 0xff}, Bytes{9, 8}, "\"0908\""},
      {"absent message, absent answer", "null", std::nullopt, std::nullopt,
       "null"},
      {"empty message, empty answer", "\"\"", Bytes{}, Bytes{}, "\"\""},
  };
  // Raised before each use, so the cases send 101, 102 and 103, and a late response to an earlier
  // case would not match.
  int64_t id = 100;
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    Handler handler;
    handler.answer = test.answer;
    FlutterDesktopMessengerSetCallback(messenger_, "echo", &HandleMessage,
                                       &handler);
    peer_->Send("{\"op\":\"send\",\"id\":" + std::to_string(++id) +
                ",\"channel\":\"echo\",\"bytes\":" + test.bytes + "}");
    // Goes past event lines, such as the handler_set that setting the callback causes.
    std::optional<EngineResponse> response = peer_->Next<EngineResponse>();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(peer_->received().back(),
              "{\"op\":\"response\",\"id\":" + std::to_string(id) +
                  ",\"bytes\":" + test.response + "}");
    ASSERT_EQ(handler.messages.size(), 1u);
    EXPECT_EQ(handler.messages[0], test.delivered);
  }
}

void Echo(FlutterDesktopMessengerRef messenger,
          const FlutterDesktopMessage* message, void*) {
  // Answers with the message's own pointer and size, so an absent message gives an absent answer.
  FlutterDesktopMessengerSendResponse(messenger, message->response_handle,
                                      message->message, message->message_size);
}

TEST_F(PeerTest, CarriesLargeMessagesWholeBothWays) {
  // In hex this makes 600000 digits, so the line cannot fit in one read on either side: the engine
  // reads at most 65536 bytes at a time and the peer 4096.
  Bytes payload(300000);
  for (size_t i = 0; i < payload.size(); ++i) {
    // Multiplying by 31 alone would repeat every 256 bytes. The second term shifts each block by
    // one, so byte 0 is 0 and byte 256 is 1, and a lost or swapped block is noticed.
    payload[i] = static_cast<uint8_t>(i * 31 + (i >> 8));
  }
  FlutterDesktopMessengerSetCallback(messenger_, "echo", &Echo, nullptr);
  peer_->Send(R"({"op":"send","id":1,"channel":"echo","bytes":")" +
              base::ToHex(payload) + R"("})");
  std::optional<EngineResponse> response = peer_->Next<EngineResponse>();
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->bytes, payload);
}

TEST_F(PeerTest, TakesAResponseFromAnotherThread) {
  Handler handler;
  handler.answer_now = false;
  FlutterDesktopMessengerSetCallback(messenger_, "slow", &HandleMessage,
                                     &handler);
  peer_->Send(R"({"op":"send","id":5,"channel":"slow","bytes":"aa"})");
  // The handler runs only while this thread pumps, and the worker needs the handle it records.
  ASSERT_TRUE(PumpUntil([&handler] { return !handler.handles.empty(); }));
  std::thread worker([this, handle = handler.handles[0]] {
    // The check and the response happen under one lock, so the engine cannot go away between them.
    FlutterDesktopMessengerRef locked = FlutterDesktopMessengerLock(messenger_);
    if (FlutterDesktopMessengerIsAvailable(locked)) {
      const uint8_t answer[] = {0x5a};
      FlutterDesktopMessengerSendResponse(locked, handle, answer, 1);
    }
    FlutterDesktopMessengerUnlock(locked);
  });
  // Blocks the platform thread without pumping, so the test would hang if the worker's response
  // had to wait for that thread.
  worker.join();
  std::optional<EngineResponse> response = peer_->Next<EngineResponse>();
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->id, 5);
  EXPECT_EQ(response->bytes, Bytes{0x5a});
}

TEST_F(PeerTest, AnswersASendWithoutHandlerAsUnhandled) {
  peer_->Send(R"({"op":"send","id":7,"channel":"nobody","bytes":"00"})");
  ASSERT_TRUE(peer_->Next<EngineResponse>().has_value());
  // The line carries "unhandled" and no "bytes", which sets it apart from a handler that answered
  // with null.
  EXPECT_EQ(peer_->received().back(),
            R"({"op":"response","id":7,"unhandled":true})");
}

// Entries at the same index in both vectors belong to the same reply.
struct HostReplies {
  std::vector<std::optional<Bytes>> replies;
  std::vector<DWORD> threads;
};

void OnHostReply(const uint8_t* data, size_t size, void* user_data) {
  auto* replies = static_cast<HostReplies*>(user_data);
  replies->replies.push_back(
      data == nullptr ? std::nullopt
                      : std::optional<Bytes>(Bytes(data, data + size)));
  replies->threads.push_back(GetCurrentThreadId());
}

TEST_F(PeerTest, PassesHostMessagesToThePeerAndItsRepliesBack) {
  HostReplies replies;
  const uint8_t message[] = {4, 5};
  ASSERT_TRUE(FlutterDesktopMessengerSendWithReply(
      messenger_, "out", message, sizeof(message), &OnHostReply, &replies));
  // Sent with no data and no reply callback, so the peer must see absent bytes and expects_reply
  // false.
  ASSERT_TRUE(FlutterDesktopMessengerSend(messenger_, "quiet", nullptr, 0));

  std::optional<EngineMessage> first = peer_->Next<EngineMessage>();
  ASSERT_TRUE(first.has_value());
  // The engine chooses this id, so the expected text and the reply are built from what arrived.
  const int64_t id = first->id;
  EXPECT_EQ(peer_->received().back(),
            "{\"op\":\"message\",\"id\":" + std::to_string(id) +
                ",\"channel\":\"out\",\"bytes\":\"0405\","
                "\"expects_reply\":true}");
  std::optional<EngineMessage> second = peer_->Next<EngineMessage>();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->channel, "quiet");
  EXPECT_EQ(second->bytes, std::nullopt);
  EXPECT_FALSE(second->expects_reply);

  peer_->Send("{\"op\":\"reply\",\"id\":" + std::to_string(id) +
              ",\"bytes\":\"06\"}");
  ASSERT_TRUE(PumpUntil([&replies] { return !replies.replies.empty(); }));
  EXPECT_THAT(replies.replies, ElementsAre(Bytes{6}));
  // The reply is read on the connection's reader thread, yet the callback must run on the platform
  // thread.
  EXPECT_THAT(replies.threads, ElementsAre(GetCurrentThreadId()));

  // Neither a second reply nor one to a message without reply is taken.
  for (int64_t unanswerable : {id, second->id}) {
    peer_->Send("{\"op\":\"reply\",\"id\":" + std::to_string(unanswerable) +
                ",\"bytes\":null}");
    std::optional<EngineError> error = peer_->Next<EngineError>();
    ASSERT_TRUE(error.has_value());
    EXPECT_THAT(error->message, HasSubstr("no host message awaits a reply"));
  }
  EXPECT_EQ(replies.replies.size(), 1u);
}

TEST_F(PeerTest, ReportsTheStateOfTheWindowAndTheEngine) {
  // The title is UTF-16 here and is expected back as UTF-8, where U+00FC becomes the bytes C3 BC.
  AddView(L"Velmo \x00FC info", 30, 40, 500, 300);
  FlutterDesktopEngineGetPluginRegistrar(engine_, "zeta");
  FlutterDesktopEngineGetPluginRegistrar(engine_, "alpha");
  Handler handler;
  FlutterDesktopMessengerSetCallback(messenger_, "z.channel", &HandleMessage,
                                     &handler);
  FlutterDesktopMessengerSetCallback(messenger_, "a.channel", &HandleMessage,
                                     &handler);
  FlutterDesktopEngineReloadSystemFonts(engine_);
  FlutterDesktopEngineReloadSystemFonts(engine_);
  ASSERT_TRUE(PumpUntil([this] { return peer_->Saw("first_frame"); }));
  ShowWindow(window_->hwnd(), SW_SHOWNORMAL);

  // The member "extra" is unknown to the request and must not turn it into an error.
  peer_->Send(R"({"op":"info","id":31,"extra":{"ignored":true}})");
  std::optional<EngineInfo> info = peer_->Next<EngineInfo>();
  ASSERT_TRUE(info.has_value());
  const PeerState& state = info->state;
  RECT window_rect = {};
  GetWindowRect(window_->hwnd(), &window_rect);
  RECT client_rect = {};
  GetClientRect(window_->hwnd(), &client_rect);
  EXPECT_EQ(info->id, 31);
  EXPECT_EQ(state.title, "Velmo \xC3\xBC info");
  EXPECT_EQ(state.class_name, "VELMO_TEST_TOP_LEVEL_WINDOW");
  // The rectangle is reported as left, top, width and height, while RECT holds edges, so the size
  // is worked out from them. The next check ties it to the values given to AddView.
  EXPECT_THAT(state.window_rect,
              ElementsAre(window_rect.left, window_rect.top,
                          window_rect.right - window_rect.left,
                          window_rect.bottom - window_rect.top));
  EXPECT_THAT(state.window_rect, ElementsAre(30, 40, 500, 300));
  EXPECT_THAT(state.client_size,
              ElementsAre(client_rect.right, client_rect.bottom));
  EXPECT_TRUE(state.visible);
  EXPECT_EQ(state.dpi, FlutterDesktopGetDpiForMonitor(MonitorFromWindow(
                           window_->hwnd(), MONITOR_DEFAULTTONEAREST)));
  // Registrars keep the order in which they were asked for, while channels come sorted: z.channel
  // was set first but is listed last.
  EXPECT_THAT(state.registrars, ElementsAre("zeta", "alpha"));
  EXPECT_THAT(state.channels, ElementsAre("a.channel", "z.channel"));
  EXPECT_EQ(state.font_reloads, 2);
  // Only a lower bound, as more than one frame may have been drawn by now.
  EXPECT_GE(state.frames, 1);
  EXPECT_EQ(state.textures, 0);
}

TEST_F(PeerTest, ReportsNoWindowBeforeTheViewExists) {
  peer_->Send(R"({"op":"info","id":1})");
  ASSERT_TRUE(peer_->Next<EngineInfo>().has_value());
  // With no window the texts are empty and the sizes zero, but the dpi is still real: it is that
  // of the primary monitor.
  EXPECT_EQ(peer_->received().back(),
            "{\"op\":\"info\",\"id\":1,\"title\":\"\",\"class_name\":\"\","
            "\"window_rect\":[0,0,0,0],\"client_size\":[0,0],"
            "\"visible\":false,\"dpi\":" +
                std::to_string(FlutterDesktopGetDpiForMonitor(
                    MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY))) +
                ",\"registrars\":[],\"channels\":[],\"font_reloads\":0,"
                "\"frames\":0,\"textures\":0}");
}

TEST_F(PeerTest, SendsWindowMessagesAndConsumesThemOnlyWhenAsked) {
  AddView();
  constexpr UINT kProbe = WM_APP + 5;
  // The window's own answer, so a result of 77 shows that the message got through to it.
  window_->Answer(kProbe, 77);
  const struct {
    const char* name;
    bool consume;
    int64_t result;
    int64_t expected_result;
    bool reaches_window;
  } kCases[] = {
      {"not consumed", false, 0, 77, true},
      {"consumed", true, -42, -42, false},
      {"consumed once only", false, 0, 77, true},
  };
  int64_t id = 0;
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    // The window's record grows over the cases, so each one compares against its length
    // beforehand.
    const size_t seen = window_->seen().size();
    peer_->Send("{\"op\":\"window_message\",\"id\":" + std::to_string(++id) +
                ",\"msg\":" + std::to_string(kProbe) +
                ",\"wparam\":1,\"lparam\":2,\"consume\":" +
                (test.consume ? "true" : "false") +
                ",\"result\":" + std::to_string(test.result) + "}");
    std::optional<EngineWindowMessage> answer =
        peer_->Next<EngineWindowMessage>();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->id, id);
    EXPECT_EQ(answer->result, test.expected_result);
    EXPECT_EQ(answer->consumed, test.consume);
    EXPECT_EQ(window_->seen().size() > seen, test.reaches_window);
  }
}

// Follows one chain: the peer's line sends WM_CLOSE to the top-level window, the window is
// destroyed, and its callback runs EndEngine, which produces the last event.
TEST_F(PeerTest, CloseClosesTheTopLevelWindowWhichEndsTheEngine) {
  AddView();
  peer_->Send(R"({"op":"close"})");
  ASSERT_TRUE(PumpUntil([this] { return window_->hwnd() == nullptr; }));
  EXPECT_TRUE(window_->Saw(WM_CLOSE));
  EXPECT_THAT(EventsToTheEnd(),
              ElementsAre("view_created", "first_frame", "engine_destroyed"));
  EXPECT_TRUE(peer_->Ended());
}

TEST_F(PeerTest, AnswersBadLinesWithAnErrorAndStaysOpen) {
  const struct {
    const char* line;
    const char* message;
  } kCases[] = {
      {"hello there", "line is not JSON"},
      {"[]", "line is not a JSON object"},
      {R"({"id":1})", "member \"op\" is missing"},
      {R"({"op":"dance"})", "unknown op \"dance\""},
      {R"({"op":"send","id":1,"channel":"c"})",
       "\"send\": member \"bytes\" is missing"},
      {R"({"op":"send","id":"1","channel":"c","bytes":""})",
       "\"send\": member \"id\" must be an integer"},
      {R"({"op":"send","id":1,"channel":"c","bytes":"abc"})",
       "odd number of digits"},
      {R"({"op":"reply","id":999,"bytes":""})",
       "reply 999: no host message awaits a reply"},
      {R"({"op":"close"})", "close: no top-level window holds the view"},
      {R"({"op":"window_message","id":3,"msg":16,"wparam":0,"lparam":0,)"
       R"("consume":false,"result":0})",
       "window_message 3: no top-level window holds the view"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.line);
    peer_->Send(test.line);
    // Uses NextLine so that the error has to be the very next line, with nothing sent in between.
    std::optional<EngineLine> line = peer_->NextLine();
    ASSERT_TRUE(line.has_value());
    const auto* error = std::get_if<EngineError>(&*line);
    ASSERT_NE(error, nullptr);
    EXPECT_THAT(error->message, HasSubstr(test.message));
  }
  // An ordinary request still gets its answer after all those errors, so none of them ended the
  // connection.
  peer_->Send(R"({"op":"info","id":2})");
  std::optional<EngineLine> info = peer_->NextLine();
  ASSERT_TRUE(info.has_value());
  EXPECT_TRUE(std::holds_alternative<EngineInfo>(*info));
}

TEST_F(PeerTest, ListsTheSendsTheHostNeverAnsweredAtTheEnd) {
  Handler handler;
  handler.answer_now = false;
  FlutterDesktopMessengerSetCallback(messenger_, "silent", &HandleMessage,
                                     &handler);
  Handler answering;
  FlutterDesktopMessengerSetCallback(messenger_, "answering", &HandleMessage,
                                     &answering);
  peer_->Send(R"({"op":"send","id":11,"channel":"silent","bytes":""})");
  peer_->Send(R"({"op":"send","id":12,"channel":"answering","bytes":""})");
  peer_->Send(R"({"op":"send","id":13,"channel":"silent","bytes":""})");
  // Lines are handled in order, so once the silent handler holds 11 and 13, number 12 has been
  // delivered too.
  ASSERT_TRUE(PumpUntil([&] { return handler.handles.size() == 2; }));
  EndEngine();

  std::optional<EngineUnanswered> unanswered = peer_->Next<EngineUnanswered>();
  ASSERT_TRUE(unanswered.has_value());
  // Number 12 was answered with absent bytes, which counts as an answer, so it is not listed.
  EXPECT_THAT(unanswered->ids, ElementsAre(11, 13));
  // Taken with NextLine, because engine_destroyed must follow the list directly.
  std::optional<EngineLine> last = peer_->NextLine();
  ASSERT_TRUE(last.has_value());
  const auto* end = std::get_if<EngineEvent>(&*last);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(EventName(*end), "engine_destroyed");
  EXPECT_FALSE(peer_->NextLine().has_value());
  // Tells a real close from a time-out, as either would make the line above come back empty.
  EXPECT_TRUE(peer_->Ended());
}

class StubbornPeerTest : public PeerTest {
 protected:
  // With false, the peer keeps its sending side open after engine_destroyed.
  void SetUp() override { Start(std::make_unique<TestPeer>(false)); }
};

TEST_F(StubbornPeerTest, EndsWhenThePeerNeverClosesAndLosesNoLine) {
  FlutterDesktopEngineGetPluginRegistrar(engine_, "p");
  // The peer never ends its side, so closing the connection takes the whole kCloseWait of three
  // seconds before the reader is stopped. The lines written before must arrive all the same.
  EndEngine();
  EXPECT_THAT(EventsToTheEnd(), ElementsAre("registrar", "engine_destroyed"));
  EXPECT_TRUE(peer_->Ended());
}

TEST(PeerStartTest, RefusesToStartWithoutItsPeer) {
  uint16_t closed_port;
  {
    // Lives just long enough to get a port from the system. Once its listener is closed nothing
    // accepts there, so the connection attempt fails.
    TestPeer gone;
    const std::string address = gone.Switch();
    closed_port = static_cast<uint16_t>(
        std::stoi(address.substr(address.rfind(':') + 1)));
  }
  const struct {
    std::string argument;
    const char* error;
  } kCases[] = {
      {"--peer=127.0.0.1:" + std::to_string(closed_port),
       "cannot reach the peer at 127.0.0.1:"},
      {"--peer=localhost:80", "malformed peer switch"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.argument);
    const char* argv[] = {test.argument.c_str()};
    FlutterDesktopEngineProperties properties = test::BundleProperties();
    properties.dart_entrypoint_argc = 1;
    properties.dart_entrypoint_argv = argv;
    // Creation reports failure only as a null engine, so the reason has to be read from stderr.
    test::StderrCapture captured_stderr;
    FlutterDesktopEngineRef engine = FlutterDesktopEngineCreate(&properties);
    EXPECT_THAT(captured_stderr.Finish(), HasSubstr(test.error));
    EXPECT_EQ(engine, nullptr);
  }
}

}  // namespace
}  // namespace stand_in
