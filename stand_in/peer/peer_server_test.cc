#include "stand_in/peer/peer_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "gtest/gtest.h"

namespace stand_in {
namespace {

using ReadResult = LineConnection::ReadResult;
using std::chrono::milliseconds;

// A wait that is expected to run out: long enough to be meaningful, short
// enough to keep the test quick.
constexpr milliseconds kShortWait{50};
// A wait that is expected to end early; only a broken build runs it out.
constexpr milliseconds kLongWait{10000};

Deadline In(milliseconds wait) {
  return std::chrono::steady_clock::now() + wait;
}

// Two connected stream sockets: the connection under test and the engine's
// end.
struct Pair {
  std::unique_ptr<LineConnection> connection;
  UniqueFd engine;
};

Pair MakePair(size_t max_line_size = LineConnection::kMaxLineSize) {
  int fds[2] = {-1, -1};
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  return Pair{std::make_unique<LineConnection>(UniqueFd(fds[0]), max_line_size),
              UniqueFd(fds[1])};
}

void SendAll(int fd, const std::string& bytes) {
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(bytes.size()));
}

std::string ReceiveSome(int fd) {
  pollfd entry = {fd, POLLIN, 0};
  EXPECT_EQ(::poll(&entry, 1, static_cast<int>(kLongWait.count())), 1);
  char buffer[256];
  const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
  return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : "";
}

TEST(LineConnectionTest, ReadsLinesAcrossChunksAndWaitsForTheRest) {
  Pair pair = MakePair();
  SendAll(pair.engine.get(), "first\nsec");
  std::string line;
  std::string error;
  ASSERT_EQ(pair.connection->ReadLine(In(kLongWait), &line, &error),
            ReadResult::kLine);
  EXPECT_EQ(line, "first");
  EXPECT_EQ(pair.connection->ReadLine(In(kShortWait), &line, &error),
            ReadResult::kTimedOut);
  SendAll(pair.engine.get(), "ond\n\nthird\n");
  for (const char* expected : {"second", "", "third"}) {
    SCOPED_TRACE(expected);
    ASSERT_EQ(pair.connection->ReadLine(In(kLongWait), &line, &error),
              ReadResult::kLine);
    EXPECT_EQ(line, expected);
  }
}

TEST(LineConnectionTest, ReturnsLinesSentBeforeTheEndThenTheEnd) {
  Pair pair = MakePair();
  SendAll(pair.engine.get(), "a\nb\nunfinished");
  pair.engine.reset();
  std::string line;
  std::string error;
  for (const char* expected : {"a", "b"}) {
    ASSERT_EQ(pair.connection->ReadLine(In(kLongWait), &line, &error),
              ReadResult::kLine);
    EXPECT_EQ(line, expected);
  }
  EXPECT_EQ(pair.connection->ReadLine(In(kLongWait), &line, &error),
            ReadResult::kEnded);
  EXPECT_EQ(pair.connection->ReadLine(In(kLongWait), &line, &error),
            ReadResult::kEnded);
}

TEST(LineConnectionTest, ReportsAnOverlongLineInItsPlaceAndGoesOn) {
  Pair pair = MakePair(/*max_line_size=*/8);
  SendAll(pair.engine.get(), "before\n0123456789abcdef\n12345678\nafter\n");
  std::string line;
  std::string error;
  ASSERT_EQ(pair.connection->ReadLine(In(kLongWait), &line, &error),
            ReadResult::kLine);
  EXPECT_EQ(line, "before");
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
  std::string error;
  ASSERT_TRUE(
      pair.connection->WriteLine("{\"op\":\"close\"}\n", In(kLongWait), &error))
      << error;
  EXPECT_EQ(ReceiveSome(pair.engine.get()), "{\"op\":\"close\"}\n");
}

TEST(LineConnectionTest, WritingToAClosedPeerFailsWithoutASignal) {
  Pair pair = MakePair();
  pair.engine.reset();
  std::string error;
  EXPECT_FALSE(pair.connection->WriteLine("x\n", In(kLongWait), &error));
  EXPECT_FALSE(error.empty());
}

TEST(PeerListenerTest, AcceptsOneLoopbackConnection) {
  std::string error;
  std::unique_ptr<PeerListener> listener = PeerListener::Listen(&error);
  ASSERT_NE(listener, nullptr) << error;
  ASSERT_NE(listener->port(), 0);

  UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(listener->port());
  ASSERT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&address),
                      sizeof(address)),
            0);

  std::unique_ptr<LineConnection> connection;
  ASSERT_EQ(listener->Accept(In(kLongWait), -1, &connection, &error),
            PeerListener::AcceptResult::kAccepted)
      << error;
  SendAll(client.get(), "{\"op\":\"hello\"}\n");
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
  EXPECT_EQ(listener->Accept(In(kShortWait), -1, &connection, &error),
            PeerListener::AcceptResult::kTimedOut);
  EXPECT_EQ(connection, nullptr);
}

TEST(PeerListenerTest, StopsWaitingWhenTheWatchedDescriptorIsReady) {
  std::string error;
  std::unique_ptr<PeerListener> listener = PeerListener::Listen(&error);
  ASSERT_NE(listener, nullptr) << error;
  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  UniqueFd read_end(pipe_fds[0]);
  UniqueFd write_end(pipe_fds[1]);
  ASSERT_EQ(::write(write_end.get(), "x", 1), 1);
  std::unique_ptr<LineConnection> connection;
  EXPECT_EQ(
      listener->Accept(In(kLongWait), read_end.get(), &connection, &error),
      PeerListener::AcceptResult::kInterrupted);
}

TEST(PollTimeoutTest, IsZeroOncePassedAndNeverRoundsDown) {
  EXPECT_EQ(PollTimeout(std::chrono::steady_clock::now() - milliseconds(5)), 0);
  const int left = PollTimeout(std::chrono::steady_clock::now() +
                               std::chrono::microseconds(1500));
  EXPECT_GE(left, 1);
  EXPECT_LE(left, 2);
}

}  // namespace
}  // namespace stand_in
