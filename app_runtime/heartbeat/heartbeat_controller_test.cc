/*
 * Runs real controllers on real heartbeat files and checks what the files hold afterwards. Most
 * tests prepare a file, let the fixture create a controller with scripted dates and destroy it,
 * then read the file; destruction joins the worker, so the reading sees finished work. Some
 * prepared files reveal an unwanted access: one has bytes that a rewrite would change, another is
 * too large to load and so leaves an error in the shared logger. The last test instead holds
 * several controllers at a barrier to make their updates of one file collide.
 */
#include "app_runtime/heartbeat/heartbeat_controller.h"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app_runtime/heartbeat/heartbeat_log.h"
#include "app_runtime/heartbeat/heartbeat_log_generated.h"
#include "app_runtime/testing/heartbeat_test_support.h"
#include "app_runtime/user_agent/library_registry.h"
#include "flatbuffers/flatbuffers.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/file_contents.h"
#include "testing/wait_until.h"

namespace firebase {
namespace heartbeat {
namespace {

using test::CapturingLogger;
using test::FakeDateProvider;
using test::HeartbeatFilePath;
using test::ReadWholeFile;
using test::RemovePath;
using test::RemoveWithTemporaries;
using test::UniqueHeartbeatId;
using test::WaitUntil;
using test::WriteWholeFile;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Both numbers are zero-padded, so byte order is date order, as the controller's comparison needs:
// Day(3, 7) gives "2024-03-07", which sorts before Day(3, 10).
std::string Day(int month, int day) {
  char text[16];
  std::snprintf(text, sizeof(text), "2024-%02d-%02d", month, day);
  return text;
}

// The bytes a file must hold for `record`. Comparing whole files with this works because building
// the same record again gives the same bytes.
std::string Built(const HeartbeatRecord& record) {
  flatbuffers::FlatBufferBuilder builder(kHeartbeatBuilderInitialSize);
  BuildHeartbeatLog(record, &builder);
  // The length is passed because the buffer contains zero bytes, at which a plain C string would
  // end.
  return std::string(reinterpret_cast<const char*>(builder.GetBufferPointer()),
                     builder.GetSize());
}

// A valid file that Save would never write: the same agent in two entries.
// Rewriting it would merge them, so unchanged bytes prove no rewrite.
std::string UnusualFile(const std::string& last_date,
                        const std::string& agent) {
  flatbuffers::FlatBufferBuilder builder;
  std::vector<flatbuffers::Offset<fbs::HeartbeatEntry>> entries;
  // The strings and vectors are arguments, so they are complete before the entry's table is
  // started; a FlatBufferBuilder cannot build one object inside another.
  entries.push_back(
      fbs::CreateHeartbeatEntry(builder, builder.CreateString(agent),
                                builder.CreateVectorOfStrings({"2023-12-30"})));
  entries.push_back(
      fbs::CreateHeartbeatEntry(builder, builder.CreateString(agent),
                                builder.CreateVectorOfStrings({"2023-12-31"})));
  builder.Finish(fbs::CreateHeartbeatLog(
      builder, builder.CreateString(last_date), builder.CreateVector(entries)));
  return std::string(reinterpret_cast<const char*>(builder.GetBufferPointer()),
                     builder.GetSize());
}

// Every controller in a test logs to the one logger_, so its lines add up over several Record
// calls. A file is removed at the end only if its path was put into made_.
class HeartbeatControllerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const std::wstring& path : made_) {
      RemoveWithTemporaries(path);
    }
  }

  // Notes the path for removal before anything exists there, so a test that stops early still
  // cleans up. The file itself appears when a test writes it or a controller is constructed.
  std::string NewId(const std::string& tag) {
    const std::string id = UniqueHeartbeatId(tag);
    made_.push_back(HeartbeatFilePath(id));
    return id;
  }

  // One controller for `id` that records once per date in `dates`, then is
  // destroyed, which runs the recordings already scheduled and joins its
  // worker.
  void Record(const std::string& id, const std::vector<std::string>& dates) {
    // Declared before the controller, which keeps a reference to it, and therefore destroyed after
    // the worker has been joined.
    FakeDateProvider date_provider(dates);
    HeartbeatController controller(id, logger_, date_provider);
    // All recordings go through one controller, so from the second on they also meet the date it
    // remembers in last_recorded_date_.
    for (std::size_t i = 0; i < dates.size(); ++i) {
      controller.RecordDailyHeartbeat();
    }
  }

  // EXPECT is used because ASSERT cannot return from a function that yields a value; after a
  // failed read the test goes on and its own comparison runs too.
  static std::string FileOf(const std::string& id) {
    std::string contents;
    EXPECT_TRUE(ReadWholeFile(HeartbeatFilePath(id), &contents));
    return contents;
  }

  static HeartbeatRecord Stored(const std::string& id) {
    const std::string contents = FileOf(id);
    HeartbeatRecord record;
    EXPECT_TRUE(
        ReadHeartbeatLog(reinterpret_cast<const std::uint8_t*>(contents.data()),
                         contents.size(), &record));
    return record;
  }

  CapturingLogger logger_;
  std::vector<std::wstring> made_;
};

TEST_F(HeartbeatControllerTest, RecordsTodayUnderTheCurrentUserAgent) {
  const std::string id = NewId("first");
  Record(id, {Day(3, 7)});
  HeartbeatRecord expected;
  expected.last_date = Day(3, 7);
  expected.agents[GetUserAgent()] = {Day(3, 7)};
  // Comparing bytes rather than records also shows that the file holds nothing besides the built
  // buffer.
  EXPECT_EQ(FileOf(id), Built(expected));
  EXPECT_THAT(logger_.lines(), IsEmpty());
}

TEST_F(HeartbeatControllerTest, SameDayAgainRecordsNothing) {
  const std::string id = NewId("same.day");
  const std::string file = UnusualFile(Day(3, 7), GetUserAgent());
  ASSERT_TRUE(WriteWholeFile(HeartbeatFilePath(id), file));
  // A later run of the same app, and another app whose id sanitises to the
  // same text.
  Record(id, {Day(3, 7)});
  // This is a new controller with no remembered date, so it has to find 2024-03-07 in the file to
  // know that the day is taken.
  Record(SanitizeHeartbeatId(id), {Day(3, 7)});
  EXPECT_EQ(FileOf(id), file);
  EXPECT_THAT(logger_.lines(), IsEmpty());
}

TEST_F(HeartbeatControllerTest, FutureLastDateStopsRecordingUntilItPasses) {
  const std::string id = NewId("future");
  const std::string file = UnusualFile("2024-06-01", GetUserAgent());
  ASSERT_TRUE(WriteWholeFile(HeartbeatFilePath(id), file));
  // The first recording loads the file, finds 2024-06-01 and remembers that date. The other two
  // then stop at the remembered date without loading; the last of them covers the equal case.
  Record(id, {Day(3, 7), Day(5, 31), Day(6, 1)});
  EXPECT_EQ(FileOf(id), file);

  // A later day is recorded at last. Reading joins the two entries of the agent into one list, so
  // the new date follows both old ones.
  Record(id, {Day(6, 2)});
  const HeartbeatRecord stored = Stored(id);
  EXPECT_EQ(stored.last_date, Day(6, 2));
  EXPECT_THAT(stored.agents.at(GetUserAgent()),
              ElementsAre("2023-12-30", "2023-12-31", Day(6, 2)));
}

TEST_F(HeartbeatControllerTest, ThirtyFirstDayDropsTheOldest) {
  const std::string id = NewId("thirty");
  std::vector<std::string> dates;
  // After thirty days the list is full. The 31st makes it 31 long, and the first element, January
  // 1, is erased, leaving January 2 to 31.
  for (int day = 1; day <= 31; ++day) dates.push_back(Day(1, day));
  Record(id, dates);
  const HeartbeatRecord stored = Stored(id);
  EXPECT_EQ(stored.last_date, Day(1, 31));
  EXPECT_EQ(stored.agents.at(GetUserAgent()),
            std::vector<std::string>(dates.begin() + 1, dates.end()));
}

TEST_F(HeartbeatControllerTest, OverlongListLosesOnlyOneDatePerRecording) {
  const std::string id = NewId("overlong");
  HeartbeatRecord record;
  record.last_date = Day(2, 10);
  // The day is the outer loop, so the 40 dates run January 1, February 1, March 1, April 1,
  // January 2 and so on. The list is deliberately out of date order: February 1 can come to the
  // front only if the first element is dropped and nothing is sorted.
  for (int day = 1; day <= 10; ++day) {
    for (int month = 1; month <= 4; ++month) {
      record.agents[GetUserAgent()].push_back(Day(month, day));
    }
  }
  ASSERT_TRUE(WriteWholeFile(HeartbeatFilePath(id), Built(record)));
  Record(id, {Day(5, 1)});
  const HeartbeatRecord stored = Stored(id);
  ASSERT_EQ(stored.agents.count(GetUserAgent()), 1u);
  const std::vector<std::string>& dates = stored.agents.at(GetUserAgent());
  // 40 dates plus the new one make 41; one erasure leaves 40, not the limit of 30.
  ASSERT_EQ(dates.size(), 40u);
  EXPECT_EQ(dates.front(), Day(2, 1));
  EXPECT_EQ(dates.back(), Day(5, 1));
}

TEST_F(HeartbeatControllerTest, NewUserAgentAddsAnEntryInByteOrder) {
  const std::string id = NewId("agents");
  RegisterLibrary("velmo-hbtest-b", "1");
  const std::string first_agent = GetUserAgent();
  // The worker reads the user agent when a recording runs, not when it is scheduled. Record must
  // have joined it before the next library is registered, or these dates could land under the new
  // agent.
  Record(id, {Day(3, 1), Day(3, 2)});
  // The new name sorts before the old one, so the new agent text sorts
  // before the old text.
  RegisterLibrary("velmo-hbtest-a", "1");
  const std::string second_agent = GetUserAgent();
  ASSERT_LT(second_agent, first_agent);
  Record(id, {Day(3, 3)});

  const HeartbeatRecord stored = Stored(id);
  EXPECT_EQ(stored.last_date, Day(3, 3));
  EXPECT_EQ(stored.agents.size(), 2u);
  EXPECT_THAT(stored.agents.at(first_agent), ElementsAre(Day(3, 1), Day(3, 2)));
  EXPECT_THAT(stored.agents.at(second_agent), ElementsAre(Day(3, 3)));
  const std::string file = FileOf(id);
  // Looks at the entries in the file itself, since a record looked up by agent does not show their
  // order. The root points into `file`, which must stay alive and unchanged here.
  const fbs::HeartbeatLog* root = fbs::GetHeartbeatLog(file.data());
  ASSERT_EQ(root->entries()->size(), 2u);
  EXPECT_EQ(root->entries()->Get(0)->user_agent()->str(), second_agent);
  EXPECT_EQ(root->entries()->Get(1)->user_agent()->str(), first_agent);
}

TEST_F(HeartbeatControllerTest, UnreadableFileIsReplacedByAValidOne) {
  // The first four bytes are the little-endian root offset. With 0x0F as its highest byte the
  // offset is over 251 million, far past the end of this small buffer.
  std::string bad_root = Built(HeartbeatRecord{});
  bad_root[0] = static_cast<char>(0xFC);
  bad_root[3] = static_cast<char>(0x0F);
  struct Case {
    const char* name;
    std::string contents;
  };
  // The four-byte text needs its explicit length, as the literal would otherwise end at its first
  // zero byte. Its root offset of 16 also points past its end.
  const Case cases[] = {
      {"zero bytes", ""},
      {"one byte", "\x07"},
      {"four bytes", std::string("\x10\x00\x00\x00", 4)},
      {"bad root offset", bad_root},
  };
  HeartbeatRecord expected;
  expected.last_date = Day(4, 1);
  expected.agents[GetUserAgent()] = {Day(4, 1)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = NewId("unreadable");
    ASSERT_TRUE(WriteWholeFile(HeartbeatFilePath(id), c.contents));
    Record(id, {Day(4, 1)});
    // A refused buffer loads as the empty record and still counts as loaded, so the controller
    // goes on to save just today's date.
    EXPECT_EQ(FileOf(id), Built(expected));
  }
  EXPECT_THAT(logger_.lines(), IsEmpty());
}

TEST_F(HeartbeatControllerTest, OversizeFileIsNeverRewrittenAndLoggedEachTime) {
  const std::string id = NewId("oversize");
  // One byte over the limit is the smallest size that Load refuses. The recording then returns
  // before Save and remembers no date.
  const std::string big(kMaxHeartbeatFileSize + 1, '\x2a');
  ASSERT_TRUE(WriteWholeFile(HeartbeatFilePath(id), big));
  Record(id, {Day(4, 1)});
  Record(id, {Day(4, 2)});
  EXPECT_EQ(FileOf(id), big);
  // This storage is made only to get the path as the message spells it; the file already exists,
  // so constructing it creates nothing.
  const std::string message = "ERROR: '" +
                              HeartbeatStorage(id, logger_).path_utf8() +
                              "' is too large to read.";
  EXPECT_THAT(logger_.lines(), ElementsAre(message, message));
}

TEST_F(HeartbeatControllerTest, KnownDateSkipsTheFileEntirely) {
  const std::string id = NewId("cached");
  const std::string big(kMaxHeartbeatFileSize + 1, '\x2a');
  {
    FakeDateProvider date_provider(Day(4, 1));
    HeartbeatController controller(id, logger_, date_provider);
    controller.RecordDailyHeartbeat();
    // Once the file holds the date, the first recording has saved; the next
    // ones run after it has finished.
    ASSERT_TRUE(WaitUntil([&] {
      // Each poll starts with fresh locals, and a file that is missing or not yet readable just
      // means another try.
      std::string contents;
      HeartbeatRecord record;
      return ReadWholeFile(HeartbeatFilePath(id), &contents) &&
             ReadHeartbeatLog(
                 reinterpret_cast<const std::uint8_t*>(contents.data()),
                 contents.size(), &record) &&
             record.last_date == Day(4, 1);
    }));
    // A file that would be logged if it were read.
    ASSERT_TRUE(WriteWholeFile(HeartbeatFilePath(id), big));
    // These must go through the same controller: its remembered date ends them before the file is
    // locked or loaded. A new controller would load the big file and log an error.
    controller.RecordDailyHeartbeat();
    controller.RecordDailyHeartbeat();
  }  // Destruction runs the scheduled recordings and joins the worker.
  EXPECT_EQ(FileOf(id), big);
  EXPECT_THAT(logger_.lines(), IsEmpty());
}

// Holds every caller of CurrentDate until all `parties` have called it, so
// that the recordings of several controllers go on from there together.
// Gives up waiting after kWaitLimit and says so.
class StartTogetherDateProvider final : public DateProvider {
 public:
  // Meeting point for one round. The count is not reset, so a later round needs a new barrier; a
  // caller beyond `parties` passes without waiting.
  struct Barrier {
    explicit Barrier(int parties) : parties(parties) {}
    const int parties;
    std::mutex mutex;
    std::condition_variable all_arrived;
    int arrived = 0;       // Guarded by mutex.
    bool gave_up = false;  // Guarded by mutex.
  };

  StartTogetherDateProvider(std::string date, Barrier& barrier)
      : date_(std::move(date)), barrier_(barrier) {}

  // The controller calls this before it takes the file lock. Were the lock held here, the others
  // could not arrive and the wait would run to its limit.
  std::string CurrentDate() const override {
    std::unique_lock<std::mutex> lock(barrier_.mutex);
    if (++barrier_.arrived == barrier_.parties) {
      barrier_.all_arrived.notify_all();
    } else if (!barrier_.all_arrived.wait_for(lock, test::kWaitLimit, [&] {
                 return barrier_.arrived >= barrier_.parties;
               })) {
      barrier_.gave_up = true;
    }
    return date_;
  }

 private:
  const std::string date_;
  Barrier& barrier_;
};

// Controllers whose ids name one file run their recordings at the same time:
// each reads the date only once all of them are about to. Whatever the order
// then, the latest date ends up recorded: a recording that read the file
// before another one saved it must not overwrite that save.
TEST_F(HeartbeatControllerTest, ControllersSharingAFileLoseNoUpdate) {
  constexpr int kRounds = 40;
  // All six spellings must lead to the same file as "xy", the one that is read back below.
  const char* const kSpellings[] = {"x.y", "xy", "x,y", "x;y=", "X.Y", "x:y"};
  constexpr int kControllers = sizeof(kSpellings) / sizeof(kSpellings[0]);
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const std::string base = NewId("shared");
    // NewId noted the path for the bare base only, so the file that is really shared is cleared
    // and noted separately.
    RemovePath(HeartbeatFilePath(base + "xy"));
    made_.push_back(HeartbeatFilePath(base + "xy"));
    StartTogetherDateProvider::Barrier barrier(kControllers);
    // Controllers keep references to their providers. The pointers keep each provider in place
    // while the vector grows, and the declaration order destroys controllers first, then
    // providers, then the barrier.
    std::vector<std::unique_ptr<StartTogetherDateProvider>> dates;
    std::vector<std::unique_ptr<HeartbeatController>> controllers;
    for (int i = 0; i < kControllers; ++i) {
      dates.push_back(
          std::make_unique<StartTogetherDateProvider>(Day(5, 10 + i), barrier));
      controllers.push_back(std::make_unique<HeartbeatController>(
          base + kSpellings[i], logger_, *dates.back()));
    }
    // Everything is scheduled before any controller is destroyed, since the first destructor waits
    // for a worker that may itself be waiting for the others at the barrier.
    for (auto& controller : controllers) controller->RecordDailyHeartbeat();
    // Joins all the workers, after which gave_up can be read without the mutex and the file no
    // longer changes.
    controllers.clear();
    EXPECT_FALSE(barrier.gave_up);

    const HeartbeatRecord stored = Stored(base + "xy");
    const std::string latest = Day(5, 10 + kControllers - 1);
    EXPECT_EQ(stored.last_date, latest);
    ASSERT_EQ(stored.agents.count(GetUserAgent()), 1u);
    // Only the last date is certain. If 2024-05-15 is saved first, the five earlier dates add
    // nothing; if the recordings run in date order, all six are listed.
    EXPECT_EQ(stored.agents.at(GetUserAgent()).back(), latest);
    ASSERT_THAT(logger_.lines(), IsEmpty());
  }
}

}  // namespace
}  // namespace heartbeat
}  // namespace firebase
