/*
 * Exercises the heartbeat file on the real disk: each storage test makes a storage under a fresh
 * id, saves or plants content, then checks the file's bytes, the temporaries beside it and the
 * logged lines. Expected bytes come from running the production builder on the same record, so the
 * tests pin what is stored without spelling out the format. Failures that a real disk does not
 * give on demand come from two subclasses of the file system class, handed to the storage under
 * test. The fixture collects the paths and removes the files after each test, and its one logger
 * gathers the messages of every storage in a test, so line lists are exact and in order.
 */
#include "app_runtime/heartbeat/heartbeat_storage.h"

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app_runtime/heartbeat/heartbeat_log.h"
#include "app_runtime/testing/heartbeat_test_support.h"
#include "app_runtime/text_conversion.h"
#include "base/process.h"
#include "base/win32_handles.h"
#include "flatbuffers/flatbuffers.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/file_contents.h"

namespace firebase {
namespace heartbeat {
namespace {

using test::CapturingLogger;
using test::FileExists;
using test::HeartbeatFilePath;
using test::IsDirectory;
using test::ReadWholeFile;
using test::RemovePath;
using test::RemoveWithTemporaries;
using test::TemporariesOf;
using test::UniqueHeartbeatId;
using test::WriteWholeFile;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The bytes that Save should have written for `record`. They are copied out because the buffer
// belongs to the local builder and goes away with it; the explicit size keeps the zero bytes
// inside.
std::string Built(const HeartbeatRecord& record) {
  flatbuffers::FlatBufferBuilder builder(kHeartbeatBuilderInitialSize);
  BuildHeartbeatLog(record, &builder);
  return std::string(reinterpret_cast<const char*>(builder.GetBufferPointer()),
                     builder.GetSize());
}

HeartbeatRecord SampleRecord() {
  HeartbeatRecord record;
  record.last_date = "2024-03-07";
  record.agents["fire-cpp/12.7.0"] = {"2024-03-06", "2024-03-07"};
  record.agents["a/1"] = {"2024-02-01"};
  return record;
}

// A record unlike both the empty one and SampleRecord(). Passed to Load, it shows which of two
// things happened: after a failure it must still be equal to Stale(), after a success nothing of
// it may remain.
HeartbeatRecord Stale() {
  HeartbeatRecord record;
  record.last_date = "stale";
  record.agents["stale"] = {"stale"};
  return record;
}

TEST(SanitizeHeartbeatIdTest, RemovesExactlyTheFourteenCharacters) {
  struct Case {
    std::string id;
    std::string sanitized;
  };
  // The fourth row puts each of the 14 characters between two of the 15 letters a to o, so a
  // character wrongly kept or a neighbour wrongly dropped shows at its place. The row with bytes
  // above 0x7F shows that the text is handled bytewise: the two-byte letters and the lone 0xFF,
  // which is not valid UTF-8, stay, and just the full stop goes.
  const Case cases[] = {
      {"com.example.chat.main", "comexamplechatmain"},
      {".main", "main"},
      {"/\\?%*:|\"<>.,;=", ""},
      {"a/b\\c?d%e*f:g|h\"i<j>k.l,m;n=o", "abcdefghijklmno"},
      {"[app] (one) {two} ~!@#$^&-_+'`", "[app] (one) {two} ~!@#$^&-_+'`"},
      {"\xc3\xa9t\xc3\xa9.\xff", "\xc3\xa9t\xc3\xa9\xff"},
      {"..//..", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(SanitizeHeartbeatId(c.id), c.sanitized);
  }
}

// Owns the logger that the storages refer to, so it outlives the storages, which are locals of the
// test bodies.
class HeartbeatStorageTest : public ::testing::Test {
 protected:
  // Runs also when an ASSERT_ macro has left the test body early, so a failed test does not leave
  // its heartbeat files in the user's data folder.
  void TearDown() override {
    for (const std::wstring& path : made_) {
      RemoveWithTemporaries(path);
    }
  }

  // A storage for a fresh id; its file (and temporary file) are removed
  // after the test.
  std::unique_ptr<HeartbeatStorage> MakeStorage(const std::string& id) {
    // Noted before the constructor runs, since the constructor already creates the file.
    made_.push_back(HeartbeatFilePath(id));
    return std::make_unique<HeartbeatStorage>(id, logger_);
  }

  // Starts empty for each test, as the framework builds a new fixture every time, but gathers
  // lines across all storages and loop rounds within one test.
  CapturingLogger logger_;
  std::vector<std::wstring> made_;
};

TEST_F(HeartbeatStorageTest, FormsThePathAndCreatesAnEmptyFile) {
  const std::string id = UniqueHeartbeatId("com.example.chat") + ".main";
  const auto storage = MakeStorage(id);
  EXPECT_EQ(storage->path(), HeartbeatFilePath(id));
  EXPECT_EQ(storage->path_utf8(), NativeToUtf8(HeartbeatFilePath(id)));
  // A sanitised id holds no slash, so the last one in the path is the separator before the file
  // name.
  const std::string name =
      storage->path_utf8().substr(storage->path_utf8().rfind('/') + 1);
  EXPECT_EQ(name, "heartbeats-" + SanitizeHeartbeatId(id));
  // A non-empty start value, so that the empty result below must come from the read.
  std::string contents = "unread";
  ASSERT_TRUE(ReadWholeFile(storage->path(), &contents));
  EXPECT_EQ(contents, "");
  EXPECT_THAT(logger_.lines(), IsEmpty());
}

TEST_F(HeartbeatStorageTest, KeepsBracketsAndSpacesInTheFileName) {
  const std::string id = UniqueHeartbeatId("[my app] (x)") + ".main";
  const auto storage = MakeStorage(id);
  EXPECT_NE(storage->path_utf8().find("[my app] (x)"), std::string::npos);
  EXPECT_TRUE(FileExists(storage->path()));
}

TEST_F(HeartbeatStorageTest, ConstructionNeverTruncates) {
  const std::string id = UniqueHeartbeatId("keep");
  const auto first = MakeStorage(id);
  ASSERT_TRUE(first->Save(SampleRecord()));
  // Opens the same file a second time, now with content in it; creating the file with truncation
  // would empty it here. The path is already noted for removal through `first`.
  HeartbeatStorage second(id, logger_);
  std::string contents;
  ASSERT_TRUE(ReadWholeFile(second.path(), &contents));
  EXPECT_EQ(contents, Built(SampleRecord()));
}

TEST_F(HeartbeatStorageTest, SaveWritesTheBuiltBufferAndLoadReadsItBack) {
  const auto storage = MakeStorage(UniqueHeartbeatId("roundtrip"));
  ASSERT_TRUE(storage->Save(SampleRecord()));
  std::string contents;
  ASSERT_TRUE(ReadWholeFile(storage->path(), &contents));
  EXPECT_EQ(contents, Built(SampleRecord()));
  EXPECT_THAT(TemporariesOf(storage->path()), IsEmpty());

  // Starting from the stale record shows that Load replaces the whole record: were agents merely
  // added, "stale" would remain among them and the comparison would fail.
  HeartbeatRecord read = Stale();
  ASSERT_TRUE(storage->Load(&read));
  EXPECT_EQ(read, SampleRecord());

  // A smaller record replaces a larger one completely.
  HeartbeatRecord smaller;
  // With no agents the new buffer is shorter than the old one, so bytes left over from the old
  // content would show in the comparison below.
  smaller.last_date = "2024-03-08";
  ASSERT_TRUE(storage->Save(smaller));
  ASSERT_TRUE(ReadWholeFile(storage->path(), &contents));
  EXPECT_EQ(contents, Built(smaller));
  EXPECT_THAT(logger_.lines(), IsEmpty());
}

TEST_F(HeartbeatStorageTest, UnreadableContentLoadsAsEmptyWithoutMessage) {
  const std::string valid = Built(SampleRecord());
  // A FlatBuffer begins with the offset of its root table as four little-endian bytes. Setting the
  // lowest to 0xF0 and the highest to 0x7F gives at least 0x7F0000F0, about 2 GB, far past the end
  // of the buffer, while all other bytes stay valid.
  std::string bad_root = valid;
  bad_root[0] = static_cast<char>(0xF0);
  bad_root[3] = static_cast<char>(0x7F);
  struct Case {
    const char* name;
    std::string contents;
  };
  // Contents with zero bytes are given with their length, because a plain literal would end at the
  // first zero. The four-byte case holds a root offset of 12, which points outside the file. The
  // last case is exactly as large as the limit, so it must still be read and then found invalid,
  // not refused for its size.
  const Case cases[] = {
      {"zero bytes", ""},
      {"one byte", "\x01"},
      {"two bytes", std::string("\x00\x01", 2)},
      {"three bytes", "abc"},
      {"four bytes", std::string("\x0c\x00\x00\x00", 4)},
      {"bad root offset", bad_root},
      {"zero root offset", std::string(4, '\0') + valid.substr(4)},
      {"text", "{\"last_date\": \"2024-03-07\"}"},
      {"512,000 bytes", std::string(kMaxHeartbeatFileSize, '\x11')},
  };
  const auto storage = MakeStorage(UniqueHeartbeatId("unreadable"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteWholeFile(storage->path(), c.contents));
    // Set anew for each case, so a Load that returned true without touching the record would be
    // caught.
    HeartbeatRecord read = Stale();
    EXPECT_TRUE(storage->Load(&read));
    EXPECT_EQ(read, HeartbeatRecord{});
  }
  EXPECT_THAT(logger_.lines(), IsEmpty());
}

TEST_F(HeartbeatStorageTest, FileOverTheLimitIsNotReadAndIsLogged) {
  const auto storage = MakeStorage(UniqueHeartbeatId("large"));
  // A valid buffer padded past the limit: refused for its size alone.
  std::string contents = Built(SampleRecord());
  // One byte over the limit is the smallest size that is refused; together with the case of
  // exactly the limit in the test before, this pins the boundary.
  contents.resize(kMaxHeartbeatFileSize + 1, '\0');
  ASSERT_TRUE(WriteWholeFile(storage->path(), contents));
  HeartbeatRecord read = Stale();
  EXPECT_FALSE(storage->Load(&read));
  EXPECT_EQ(read, Stale());
  EXPECT_THAT(logger_.lines(), ElementsAre("ERROR: '" + storage->path_utf8() +
                                           "' is too large to read."));
}

TEST_F(HeartbeatStorageTest, DirectoryInPlaceOfTheFileFailsEveryOperation) {
  const std::string id = UniqueHeartbeatId("directory");
  const std::wstring path = HeartbeatFilePath(id);
  // The storage is built directly here, after the directory has taken the file's place, so the
  // path must be noted for removal by hand.
  made_.push_back(path);
  ASSERT_TRUE(::CreateDirectoryW(path.c_str(), nullptr));
  HeartbeatStorage storage(id, logger_);
  const std::string shown = storage.path_utf8();

  HeartbeatRecord read = Stale();
  EXPECT_FALSE(storage.Load(&read));
  EXPECT_EQ(read, Stale());
  EXPECT_FALSE(storage.Save(SampleRecord()));
  // One line each from the constructor, Load and Save, in that order. The constructor's failure
  // does not stop the later calls from trying, and each reports for itself.
  EXPECT_THAT(
      logger_.lines(),
      ElementsAre("ERROR: Unable to open '" + shown + "'.",
                  "ERROR: Unable to open '" + shown + "' for reading.",
                  "ERROR: Unable to open '" + shown + "' for writing."));
  // Save's final move must not have replaced the directory, and its temporary file must be gone as
  // well.
  EXPECT_TRUE(IsDirectory(path));
  EXPECT_THAT(TemporariesOf(path), IsEmpty());
}

// Fails one of Save's file operations; the others work on real files.
class FailingFileSystem : public HeartbeatFileSystem {
 public:
  // In the order in which Save reaches them. Delete is not among them and stays real, so the
  // clean-up after a failure is really carried out.
  enum Step { kCreate, kWrite, kFlush, kMove };

  explicit FailingFileSystem(Step failing) : failing_(failing) {}

  base::UniqueFileHandle CreateForWriting(const std::wstring& path) override {
    if (failing_ == kCreate) return Fail(base::UniqueFileHandle());
    return HeartbeatFileSystem::CreateForWriting(path);
  }
  bool Write(HANDLE file, const void* data, std::size_t size) override {
    // The bytes still go to the file: only the result says they did not.
    const bool written = HeartbeatFileSystem::Write(file, data, size);
    // The temporary file is thus complete on disk when Save is told of the failure, and the test
    // can see whether Save deletes it.
    return failing_ == kWrite ? Fail(false) : written;
  }
  bool Flush(HANDLE file) override {
    if (failing_ == kFlush) return Fail(false);
    return HeartbeatFileSystem::Flush(file);
  }
  bool MoveReplacing(const std::wstring& from,
                     const std::wstring& to) override {
    if (failing_ == kMove) return Fail(false);
    return HeartbeatFileSystem::MoveReplacing(from, to);
  }

 private:
  // Sets the thread's last error just before returning, as a failing system call would.
  // MoveReplacing promises its caller a reason there, and without this a code left by some earlier
  // call would be read instead.
  template <typename T>
  static T Fail(T result) {
    ::SetLastError(ERROR_WRITE_FAULT);
    return result;
  }

  const Step failing_;
};

TEST_F(HeartbeatStorageTest, SaveThatFailsPartWayKeepsTheOldFile) {
  struct Case {
    const char* name;
    FailingFileSystem::Step failing;
    bool logged;
  };
  // Failures to create or to move are logged with the path; failures to write or to flush are
  // reported through the result alone.
  const Case cases[] = {
      {"create", FailingFileSystem::kCreate, true},
      {"write", FailingFileSystem::kWrite, false},
      {"flush", FailingFileSystem::kFlush, false},
      {"move", FailingFileSystem::kMove, true},
  };
  // Differs from the record saved first, so the old content can be told from the new.
  HeartbeatRecord other;
  other.last_date = "2030-01-01";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = UniqueHeartbeatId("fails");
    // Puts the old record in place through the real file system, before a second storage of the
    // same id is given the failing one.
    ASSERT_TRUE(MakeStorage(id)->Save(SampleRecord()));
    FailingFileSystem file_system(c.failing);
    const HeartbeatStorage storage(id, logger_, file_system);
    // The logger is shared by all rounds of the loop; without this, a line from an earlier case
    // would count against the present one.
    logger_.Clear();
    EXPECT_FALSE(storage.Save(other));
    if (c.logged) {
      EXPECT_THAT(logger_.lines(),
                  ElementsAre("ERROR: Unable to open '" + storage.path_utf8() +
                              "' for writing."));
    } else {
      EXPECT_THAT(logger_.lines(), IsEmpty());
    }
    std::string contents;
    ASSERT_TRUE(ReadWholeFile(storage.path(), &contents));
    EXPECT_EQ(contents, Built(SampleRecord()));
    EXPECT_THAT(TemporariesOf(storage.path()), IsEmpty());
  }
}

// Closes the handle it is given when a move is refused, as a reader that
// holds the heartbeat file for a moment would.
class ReleasingFileSystem : public HeartbeatFileSystem {
 public:
  // Keeps a reference to the test's own handle, so that handle must be declared before this object
  // and outlive it.
  explicit ReleasingFileSystem(base::UniqueFileHandle& held) : held_(held) {}

  bool MoveReplacing(const std::wstring& from,
                     const std::wstring& to) override {
    if (HeartbeatFileSystem::MoveReplacing(from, to)) return true;
    // Closing the handle may change the thread's last error, so the code of the refused move is
    // kept across it and put back. Save then sees why the move failed, just as with the real file
    // system.
    const DWORD error = ::GetLastError();
    ++refused_;
    held_.reset();
    ::SetLastError(error);
    return false;
  }

  int refused() const { return refused_; }

 private:
  base::UniqueFileHandle& held_;
  int refused_ = 0;
};

TEST_F(HeartbeatStorageTest, SaveWaitsForAReaderThatLetsGoOfTheFile) {
  const std::string id = UniqueHeartbeatId("let-go");
  ASSERT_TRUE(MakeStorage(id)->Save(SampleRecord()));
  // Even though this handle shares reading, writing and deleting, while it is open the file cannot
  // be replaced by the move; that is the refusal this test counts on.
  base::UniqueFileHandle reader(
      ::CreateFileW(HeartbeatFilePath(id).c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(reader);
  ReleasingFileSystem file_system(reader);
  const HeartbeatStorage storage(id, logger_, file_system);
  HeartbeatRecord other;
  other.last_date = "2030-01-01";
  // MoveReplacing makes one attempt per call, so success here means that Save itself called it
  // again after the refusal. The handle was closed during the first call, and the second one got
  // through.
  EXPECT_TRUE(storage.Save(other));
  // The first move met the reader; a later one replaced the file.
  EXPECT_EQ(file_system.refused(), 1);
  std::string contents;
  ASSERT_TRUE(ReadWholeFile(storage.path(), &contents));
  EXPECT_EQ(contents, Built(other));
  EXPECT_THAT(TemporariesOf(storage.path()), IsEmpty());
  EXPECT_THAT(logger_.lines(), IsEmpty());
}

TEST_F(HeartbeatStorageTest, SaveWhileAReaderHoldsTheFileKeepsTheOld) {
  const auto storage = MakeStorage(UniqueHeartbeatId("held"));
  ASSERT_TRUE(storage->Save(SampleRecord()));
  {
    // The inner block closes the reader before the file is checked. During Save nothing can close
    // it, as this thread is the one that would, so every attempt is refused and Save has to give
    // up by itself and return false.
    base::UniqueFileHandle reader(
        ::CreateFileW(storage->path().c_str(), GENERIC_READ,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(reader);
    HeartbeatRecord other;
    other.last_date = "2030-01-01";
    EXPECT_FALSE(storage->Save(other));
  }
  EXPECT_THAT(logger_.lines(),
              ElementsAre("ERROR: Unable to open '" + storage->path_utf8() +
                          "' for writing."));
  std::string contents;
  ASSERT_TRUE(ReadWholeFile(storage->path(), &contents));
  EXPECT_EQ(contents, Built(SampleRecord()));
  EXPECT_THAT(TemporariesOf(storage->path()), IsEmpty());
}

// A process that has ended, as an owner of temporary files: this test program
// listing its tests. `*process` keeps its handle.
TemporaryFileOwner EndedProcess(std::unique_ptr<base::Process>* process) {
  // The path of the running program, since the null module stands for the executable itself.
  wchar_t self[MAX_PATH + 1] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
  base::ProcessOptions options;
  options.program = self;
  // Makes the child print the names of its tests and exit without running them, so it ends soon
  // and does not start children of its own.
  options.arguments = {"--gtest_list_tests"};
  options.output = base::ChildStream::Null();
  options.error = base::ChildStream::Null();
  TemporaryFileOwner owner;
  std::string error;
  *process = base::Process::Start(options, &error);
  // The ASSERT_ macros cannot be used in a function that returns a value, so the failure is
  // recorded and an owner with both fields zero is returned.
  if (*process == nullptr) {
    ADD_FAILURE() << error;
    return owner;
  }
  // The callers need a process that has ended, so its end is awaited here.
  EXPECT_TRUE((*process)->Wait(std::chrono::seconds(30)).has_value());
  // The times of an ended process can still be read while a handle to it is open, so this must
  // happen before a caller resets `*process`. The call fills in all four times, though just the
  // creation time is used.
  FILETIME created, exited, kernel, user;
  EXPECT_TRUE(::GetProcessTimes((*process)->handle(), &created, &exited,
                                &kernel, &user));
  owner.process_id = static_cast<DWORD>((*process)->id());
  // Joins the two halves of the FILETIME: high 0x01da0f1e and low 0x2d3c4b5a give
  // 0x01da0f1e2d3c4b5a. The high half is widened first, because shifting a 32-bit value by 32 is
  // undefined.
  owner.creation_time =
      (std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
  return owner;
}

// A heartbeat id whose file name ("heartbeats-" and the id) is `length`
// characters long.
std::string IdOfFileNameLength(const std::string& tag, std::size_t length) {
  // Pads the unique id with 'x', or cuts it, to the wanted length less the 11 characters of the
  // prefix: a name of 255 takes an id of 244. This holds as long as the id has none of the
  // characters that sanitising removes.
  std::string id = UniqueHeartbeatId(tag);
  id.resize(length - std::string_view(kHeartbeatFilePrefix).size(), 'x');
  return id;
}

// The path of another heartbeat file of a name as long as that of `path`,
// which differs from it in the first character of the id.
std::wstring OtherFile(const std::wstring& path) {
  // "C:/x/heartbeats-a" becomes "C:/x/heartbeats-b". The change is made at the start of the id
  // because a long name loses its end to the temporary's suffix; a difference there would be cut
  // away and both files would share their temporaries' names.
  std::wstring other = path;
  wchar_t& first = other[path.find_last_of(L"\\/") + 1 +
                         std::string_view(kHeartbeatFilePrefix).size()];
  first = first == L'a' ? L'b' : L'a';
  return other;
}

TEST_F(HeartbeatStorageTest, SaveRemovesTheTemporariesOfEndedWritersOnly) {
  const TemporaryFileOwner& self = TemporaryFileOwner::Current();
  // The two owners derived below need a real creation time: with 0, the one without a time would
  // be the same as this process.
  ASSERT_NE(self.creation_time, 0u);
  TemporaryFileOwner reused_id = self;
  // Flips the lowest bit, which moves the time by 100 ns: the same process id, but another
  // process, as when the system has given the id out again.
  reused_id.creation_time ^= 1;
  // A running writer that could not read its own creation time.
  TemporaryFileOwner self_without_time = self;
  self_without_time.creation_time = 0;
  // While this handle is open the ended process can still be opened by its id, so finding it must
  // not be taken for its still running.
  std::unique_ptr<base::Process> held_process;
  const TemporaryFileOwner ended_and_held = EndedProcess(&held_process);
  std::unique_ptr<base::Process> closed_process;
  const TemporaryFileOwner ended_and_closed = EndedProcess(&closed_process);
  // Gives up this test's handle to the second process, so that its id may name no process at all
  // when Save looks for it.
  closed_process.reset();

  // A file of a usual name, and one whose name is as long as names go.
  for (const std::string& id :
       {UniqueHeartbeatId("temporaries"), IdOfFileNameLength("tmp", 255)}) {
    SCOPED_TRACE(id.size());
    const auto storage = MakeStorage(id);
    const std::wstring& path = storage->path();
    // Names of the file's temporaries begin with this path.
    const std::wstring some = TemporaryFilePath(path, self, 9);
    // Sanitised ids hold no full stop, so the first one after the folder begins the suffix. For
    // the name of 255 characters this gives the shortened name, not the whole one, so the
    // malformed names below differ from real temporaries in their numbers alone.
    const std::wstring stem =
        some.substr(0, some.find(L'.', path.find_last_of(L"\\/")));
    struct Case {
      const char* name;
      std::wstring temporary;
      bool removed;
    };
    // A file goes when its name is a well-formed temporary of this heartbeat file and its writer
    // has ended; each row that stays breaks one of these conditions. The last two lack the
    // numbers, or have 4 hex digits where 16 are needed.
    const Case cases[] = {
        {"ended, its handle still open",
         TemporaryFilePath(path, ended_and_held, 3), true},
        {"ended, no handle left", TemporaryFilePath(path, ended_and_closed, 1),
         true},
        {"its id now this process's", TemporaryFilePath(path, reused_id, 7),
         true},
        {"this process", TemporaryFilePath(path, self, 0), false},
        {"this process, its creation time unknown",
         TemporaryFilePath(path, self_without_time, 5), false},
        {"another file's",
         TemporaryFilePath(OtherFile(path), ended_and_held, 3), false},
        {"a fixed name", stem + L".tmp", false},
        {"a short creation time", stem + L".1-0123-1.tmp", false},
    };
    // All files are planted before the one Save, which must sort them out in a single pass.
    for (const Case& c : cases) {
      ASSERT_TRUE(WriteWholeFile(c.temporary, std::string(5000, 'x')))
          << c.name;
    }
    ASSERT_TRUE(storage->Save(SampleRecord()));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(FileExists(c.temporary), !c.removed);
      // Clears away the files that were rightly kept. The other file's temporary belongs to a path
      // that TearDown is not given.
      RemovePath(c.temporary);
    }
    std::string contents;
    ASSERT_TRUE(ReadWholeFile(path, &contents));
    EXPECT_EQ(contents, Built(SampleRecord()));
  }
  EXPECT_THAT(logger_.lines(), IsEmpty());
}

// Every file name that the file system takes is saved to: the temporary file
// beside it keeps within the same limits.
TEST_F(HeartbeatStorageTest, SavesUnderTheLongestFileNames) {
  // The longest suffix has 53 characters (10 digits of process id, 16 of time, 20 of sequence and
  // 7 of punctuation and ending), so a name of 200 still fits it within 255. The shortest has 25,
  // which 230 can just take; 254 and 255 have to give up characters.
  for (std::size_t length : {200, 230, 254, 255}) {
    SCOPED_TRACE(length);
    const auto storage = MakeStorage(IdOfFileNameLength("long", length));
    ASSERT_TRUE(FileExists(storage->path()));
    ASSERT_TRUE(storage->Save(SampleRecord()));
    HeartbeatRecord read;
    ASSERT_TRUE(storage->Load(&read));
    EXPECT_EQ(read, SampleRecord());
    EXPECT_THAT(TemporariesOf(storage->path()), IsEmpty());
  }
  EXPECT_THAT(logger_.lines(), IsEmpty());
}

TEST_F(HeartbeatStorageTest, TemporaryFileNamesTellTheirWriterApart) {
  const std::wstring path = L"C:/x/heartbeats-a";
  TemporaryFileOwner owner;
  // The largest values of both number types, which would come out as -1 if they were formatted as
  // signed.
  owner.process_id = 4294967295u;
  owner.creation_time = 0x01da0f1e2d3c4b5aull;
  EXPECT_EQ(TemporaryFilePath(path, owner, 18446744073709551615ull),
            L"C:/x/heartbeats-a.4294967295-01da0f1e2d3c4b5a-"
            L"18446744073709551615.tmp");
  owner.process_id = 8;
  // The creation time is padded to 16 digits, while the process id and the sequence are not.
  owner.creation_time = 1;
  EXPECT_EQ(TemporaryFilePath(path, owner, 0),
            L"C:/x/heartbeats-a.8-0000000000000001-0.tmp");

  // A file name of 255 characters gives up the 25 that the suffix needs.
  const std::wstring longest = L"C:/x/heartbeats-" + std::wstring(244, L'a');
  // The suffix is 1 + 1 + 1 + 16 + 1 + 1 + 4 = 25 characters long, so of the 244 letters 219
  // remain, and 11 + 219 + 25 is 255 again.
  const std::wstring temporary = TemporaryFilePath(longest, owner, 0);
  EXPECT_EQ(temporary, L"C:/x/heartbeats-" + std::wstring(219, L'a') +
                           L".8-0000000000000001-0.tmp");
  TemporaryFileOwner parsed;
  // Dropping the 5 characters of "C:/x/" leaves the bare file name that the parser expects. It has
  // to shorten the heartbeat file's name in the same way to recognise it.
  EXPECT_TRUE(ParseTemporaryFileName(longest, temporary.substr(5), &parsed));
  EXPECT_EQ(parsed.process_id, 8u);
  EXPECT_EQ(parsed.creation_time, 1u);
  // Nor of a file one character shorter, whose temporaries' names keep one
  // character less; and a name without the numbers is no temporary.
  EXPECT_FALSE(ParseTemporaryFileName(longest.substr(0, longest.size() - 1),
                                      temporary.substr(5), &parsed));
  EXPECT_FALSE(ParseTemporaryFileName(path, L"heartbeats-a.tmp", &parsed));
}

TEST_F(HeartbeatStorageTest, OneLockPerFile) {
  const std::string base = UniqueHeartbeatId("lock");
  // This id and the next two all sanitise to the base followed by "ab", and so name one file.
  const auto plain = MakeStorage(base + "ab");
  const auto dotted = MakeStorage(base + "a.b");
  const auto punctuated = MakeStorage(base + "a;b=");
  const auto upper = MakeStorage(base + "AB");
  const auto other = MakeStorage(base + "ac");
  // Addresses are compared, since the identity of the lock is what matters: two storages with
  // separate locks could interleave their load, change and save, and lose an update.
  EXPECT_EQ(&plain->file_lock(), &dotted->file_lock());
  EXPECT_EQ(&plain->file_lock(), &punctuated->file_lock());
  // File names differ only in case: the same file on Windows.
  EXPECT_EQ(&plain->file_lock(), &upper->file_lock());
  EXPECT_NE(&plain->file_lock(), &other->file_lock());
}

}  // namespace
}  // namespace heartbeat
}  // namespace firebase
