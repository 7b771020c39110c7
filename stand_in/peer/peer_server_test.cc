/*
 * Tests LineConnection and PeerListener over real loopback sockets, with both ends held by the
 * same thread. MakePair builds a connected pair, SendAll and ReceiveSome play the engine's raw
 * end, and the LineConnection or PeerListener at the other end is what gets checked. This works
 * without a second thread because the system completes a connection and buffers small amounts of
 * data before anyone accepts or reads. The last test covers the rounding of MillisecondsLeft, on
 * which the waits rest.
 */
#include "stand_in/peer/peer_server.h"

#include <chrono>
#include <memory>
#include <string>

#include "base/process.h"
#include "gtest/gtest.h"
#include "stand_in/peer/loopback_socket.h"

namespace stand_in {
namespace {

using ReadResult = LineConnection::ReadResult;
using std::chrono::milliseconds;

// A wait that is expected to run out: long enough to be meaningful, short
// enough to keep the test quick.
constexpr milliseconds kShortWait{50};
// A wait that is expected to end early; only a broken build runs it out.
constexpr milliseconds kLongWait{10000};

// Counts from the moment of the call, so each wait gets its full length however long the earlier
// steps took.
Deadline In(milliseconds wait) {
  return std::chrono::steady_clock::now() + wait;
}

// The connection under test, accepted from a listener, and the engine's end
// connected to it.
struct Pair {
  std::unique_ptr<LineConnection> connection;
  std::unique_ptr<LoopbackSocket> engine;
};

// Connects before accepting, which succeeds because the listening socket queues the connection. If
// listening fails, both members stay null, so tests check `connection` before using it. The
// listener is closed on return; the accepted connection lives on without it.
Pair MakePair(size_t max_line_size = LineConnection::kMaxLineSize) {
  Pair pair;
  uint16_t port = 0;
  std::string error;
  std::unique_ptr<LoopbackSocket> listener =
      LoopbackSocket::Listen(&port, &error);
  EXPECT_NE(listener, nullptr) << error;
  if (listener == nullptr) return pair;
  pair.engine = LoopbackSocket::Connect(port, &error);
  EXPECT_NE(pair.engine, nullptr) << error;
  EXPECT_EQ(listener->WaitReadable(In(kLongWait), nullptr, &error),
            LoopbackSocket::Wait::kReady);
  bool retry = false;
  std::unique_ptr<LoopbackSocket> accepted = listener->Accept(&retry, &error);
  EXPECT_NE(accepted, nullptr) << error;
  pair.connection =
      std::make_unique<LineConnection>(std::move(accepted), max_line_size);
  return pair;
}

// The ASSERT macros return from this helper only, so after a failure here the calling test still
// runs on.
void SendAll(LoopbackSocket& socket, const std::string& bytes) {
  std::string error;
  size_t sent = 0;
  while (sent < bytes.size()) {
    ASSERT_EQ(socket.WaitWritable(In(kLongWait), &error),
              LoopbackSocket::Wait::kReady);
    const ptrdiff_t now =
        socket.Send(bytes.data() + sent, bytes.size() - sent, &error);
    // 0 is allowed: it means there was no room after all, and the loop waits again.
    ASSERT_GE(now, 0) << error;
    sent += static_cast<size_t>(now);
  }
}

// Does a single read of at most 256 bytes, enough for the short line expected of it. An end or a
// failure both come back as an empty string.
std::string ReceiveSome(LoopbackSocket& socket) {
  std::string error;
  EXPECT_EQ(socket.WaitReadable(In(kLongWait), nullptr, &error),
            LoopbackSocket::Wait::kReady);
  char buffer[256];
  const ptrdiff_t got = socket.Receive(buffer, sizeof(buffer), &error);
  return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : "";
}

TEST(LineConnectionTest, ReadsLinesAcrossChunksAndWaitsForTheRest) {
  Pair pair = MakePair();
  ASSERT_NE(pair.connection, nullptr);
  // The chunk ends inside the second line. "sec" must neither be returned early nor be lost when
  // the short wait runs out, but be joined to the "ond" sent later.
  SendAll(*pair.engine, "first\nsec");
  std::string line;
  std::string error;
  ASSERT_EQ(pair.connection->ReadLine(In(kLongWait), &line, &error),
            ReadResult::kLine);
  EXPECT_EQ(line, "first");
  EXPECT_EQ(pair.connection->ReadLine(In(kShortWait), &line, &error),
            ReadResult::kTimedOut);
  SendAll(*pair.engine, "ond\n\nthird\n");
  // The two newlines in a row make an empty line, which counts as a line like the others.
  for (const char* expected : {"second", "", "third"}) {
    SCOPED_TRACE(expected);
    ASSERT_EQ(pair.connection->ReadLine(In(kLongWait), &line, &error),
              ReadResult::kLine);
    EXPECT_EQ(line, expected);
  }
}

TEST(LineConnectionTest, ReturnsLinesSentBeforeTheEndThenTheEnd) {
  Pair pair = MakePair();
  ASSERT_NE(pair.connection, nullptr);
  SendAll(*pair.engine, "a\nb\nunfinished");
  // Closes the engine's end while its lines are still unread; they must arrive all the same.
  pair.engine.reset();
  std::string line;
  std::string error;
  for (const char* expected : {"a", "b"}) {
    ASSERT_EQ(pair.connection->ReadLine(In(kLongWait), &line, &error),
              ReadResult::kLine);
    EXPECT_EQ(line, expected);
  }
  // "unfinished" has no newline and is never returned as a line. Asking twice shows that the end
  // is remembered.
  EXPECT_EQ(pair.connection->ReadLine(In(kLongWait), &line, &error),
            ReadResult::kEnded);
  EXPECT_EQ(pair.connection->ReadLine(In(kLongWait), &line, &error),
            ReadResult::kEnded);
}

TEST(LineConnectionTest, ReportsAnOverlongLineInItsPlaceAndGoesOn) {
  Pair pair = MakePair(/*max_line_size=*/8);
  ASSERT_NE(pair.connection, nullptr);
  // With a limit of 8, the 16-character line is dropped, while "12345678" with exactly 8
  // characters still passes: the limit is inclusive and does not count the newline.
  SendAll(*pair.engine, "before\n0123456789abcdef\n12345678\nafter\n");
  std::string line;
  std::string error;
  ASSERT_EQ(pair.connection->ReadLine(In(kLongWait), &line, &error),
            ReadResult::kLine);
  EXPECT_EQ(line, "before");
  // The report comes between "before" and "12345678", just where the dropped line stood.
  EXPECT_EQ(pair.connection->ReadLine(In(kLongWait), &line, &error),
            ReadResult::kOverlong);
  EXPECT_NE(error.find("longer than 8 bytes"), std::string::npos) << error;
  for (const char* expected : {"12345678", "after"}) {
    ASSERT_EQ(pair.connection->ReadLine(In(kLongWait), &line, &error),
              ReadResult::kLine);
    EXPECT_EQ(line, expected);
  }
}

TEST(LineConnectionTest, WritesWholeLines) {
  Pair pair = MakePair();
  ASSERT_NE(pair.connection, nullptr);
  std::string error;
  ASSERT_TRUE(
      pair.connection->WriteLine("{\"op\":\"close\"}\n", In(kLongWait), &error))
      << error;
  EXPECT_EQ(ReceiveSome(*pair.engine), "{\"op\":\"close\"}\n");
}

// Also without a signal that would end the process.
TEST(LineConnectionTest, WritingToAClosedPeerFails) {
  Pair pair = MakePair();
  ASSERT_NE(pair.connection, nullptr);
  pair.engine.reset();
  std::string error;
  // The first lines may still be taken by the system.
  bool failed = false;
  // Writing succeeds as long as the system accepts the bytes, and the closed end shows up only in
  // a later call. The loop therefore repeats a tiny line until one write fails, 100 times at most.
  for (int i = 0; i < 100 && !failed; ++i) {
    failed = !pair.connection->WriteLine("x\n", In(kLongWait), &error);
  }
  EXPECT_TRUE(failed);
  EXPECT_FALSE(error.empty());
}

TEST(PeerListenerTest, AcceptsOneLoopbackConnection) {
  std::string error;
  std::unique_ptr<PeerListener> listener = PeerListener::Listen(&error);
  ASSERT_NE(listener, nullptr) << error;
  ASSERT_NE(listener->port(), 0);
  // The client connects before Accept is called, so Accept finds the connection already waiting.
  std::unique_ptr<LoopbackSocket> client =
      LoopbackSocket::Connect(listener->port(), &error);
  ASSERT_NE(client, nullptr) << error;

  std::unique_ptr<LineConnection> connection;
  ASSERT_EQ(listener->Accept(In(kLongWait), nullptr, &connection, &error),
            PeerListener::AcceptResult::kAccepted)
      << error;
  SendAll(*client, "{\"op\":\"hello\"}\n");
  std::string line;
  ASSERT_EQ(connection->ReadLine(In(kLongWait), &line, &error),
            ReadResult::kLine);
  EXPECT_EQ(line, "{\"op\":\"hello\"}");
}

TEST(PeerListenerTest, TimesOutWithoutAConnection) {
  std::string error;
  std::unique_ptr<PeerListener> listener = PeerListener::Listen(&error);
  ASSERT_NE(listener, nullptr) << error;
  std::unique_ptr<LineConnection> connection;
  EXPECT_EQ(listener->Accept(In(kShortWait), nullptr, &connection, &error),
            PeerListener::AcceptResult::kTimedOut);
  // The output pointer must stay untouched when nothing was accepted.
  EXPECT_EQ(connection, nullptr);
}

TEST(PeerListenerTest, StopsWaitingWhenTheWatchedChildEnds) {
  std::string error;
  std::unique_ptr<PeerListener> listener = PeerListener::Listen(&error);
  ASSERT_NE(listener, nullptr) << error;
  base::ProcessOptions options;
  options.program = VELMO_TEST_CHILD;
  // The child is meant to end at once. No client ever connects, so kInterrupted can come only from
  // watching the process.
  options.arguments = {"exit", "0"};
  std::unique_ptr<base::Process> child = base::Process::Start(options, &error);
  ASSERT_NE(child, nullptr) << error;
  std::unique_ptr<LineConnection> connection;
  // The long wait makes the two outcomes distinct: a child whose end went unnoticed would show up
  // as kTimedOut.
  EXPECT_EQ(listener->Accept(In(kLongWait), child.get(), &connection, &error),
            PeerListener::AcceptResult::kInterrupted);
}

TEST(MillisecondsLeftTest, IsZeroOncePassedAndNeverRoundsDown) {
  // A deadline 5 ms ago must give 0, not -5.
  EXPECT_EQ(
      MillisecondsLeft(std::chrono::steady_clock::now() - milliseconds(5)), 0);
  const int left = MillisecondsLeft(std::chrono::steady_clock::now() +
                                    std::chrono::microseconds(1500));
  // 1500 us round up to 2 ms. Some time passes before the clock is read again, and once 1000 us or
  // less remain the result is 1, so both values are right.
  EXPECT_GE(left, 1);
  EXPECT_LE(left, 2);
}

}  // namespace
}  // namespace stand_in
