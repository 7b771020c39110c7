/*
 * Starts real child processes through Process, RunToEnd and FindInPath and checks what comes back:
 * exit codes, stream contents, arguments, environment, inherited handles and error texts. Child()
 * makes options for a helper program whose first argument selects its behaviour; a test then sets
 * streams, environment or folder, calls Process::Start and waits or reads before comparing. Start
 * reports failure as a null pointer plus a message, so tests assert the pointer before they use
 * the child. Children told to sleep for a minute are ended early, by Kill, by a time limit or by
 * destroying their Process, and several checks depend on that minute being far longer than the
 * test takes.
 */
#include "base/process.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/file_contents.h"
#include "testing/temp_folder.h"
#include "testing/wait_until.h"

#ifdef _WIN32
#include "base/win32_handles.h"
#else
#include <poll.h>
#include <unistd.h>

#include "base/posix_handles.h"
#endif

namespace base {
namespace {

using std::chrono::milliseconds;
using ::testing::HasSubstr;
using ::testing::Not;

// Far below the 60 seconds a sleeping child runs, so a wait with this limit runs out while the
// child is still alive.
constexpr milliseconds kShortWait{50};
// Bounds the wait for a child that should end by itself: if it hangs, Wait gives nullopt, which
// differs from the expected exit code, and the test fails instead of blocking for good.
constexpr milliseconds kLongWait{60000};

#ifdef _WIN32
constexpr char kLineEnd[] = "\r\n";
#else
constexpr char kLineEnd[] = "\n";
#endif

// The text `line` as the child prints it.
std::string Line(const std::string& line) { return line + kLineEnd; }

// testing/'s child program with `arguments`.
ProcessOptions Child(std::vector<std::string> arguments) {
  // Streams, environment and working folder keep their defaults here; each test overrides just
  // what it is about.
  ProcessOptions options;
  options.program = VELMO_TEST_CHILD;
  options.arguments = std::move(arguments);
  return options;
}

std::string Read(const std::filesystem::path& path) {
  // The marker makes a comparison fail with a telling text when the file cannot be read.
  return test::ReadWholeFile(path).value_or("(unreadable)");
}

TEST(ProcessTest, GivesTheExitCodeAndTheStreamsWhereTheyWereSent) {
  const test::TempFolder folder;
  const std::filesystem::path out = folder.path() / "out.txt";
  const std::filesystem::path err = folder.path() / "err.txt";
  struct Case {
    const char* name;
    ChildStream output;
    ChildStream error;
    std::string in_out;
    std::string in_err;
  };
  // The expected texts follow from the child's arguments below. In "one file" the error stream
  // shares the output's destination, so out.txt holds "o 1" and then "e 1", and err.txt is not
  // made at all.
  const Case cases[] = {
      {"two files", ChildStream::File(out), ChildStream::File(err), Line("o 1"),
       Line("e 1")},
      {"one file", ChildStream::File(out), ChildStream::ChildOutput(),
       Line("o 1") + Line("e 1"), ""},
      // The child checks its writes: a null device it cannot write to ends
      // it with another exit code.
      {"output to the null device", ChildStream::Null(), ChildStream::File(err),
       "", Line("e 1")},
      {"error to the null device", ChildStream::File(out), ChildStream::Null(),
       Line("o 1"), ""},
      {"error where the null output goes", ChildStream::Null(),
       ChildStream::ChildOutput(), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files go before each case: "output to the null device" expects nothing in out.txt and
    // would otherwise find the "o 1" that an earlier case left there.
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    // The child prints its second argument to the output and its third to the error stream, then
    // exits with the fourth. A code of 3 cannot be confused with an ordinary success.
    ProcessOptions options = Child({"print", "o 1", "e 1", "3"});
    options.output = c.output;
    options.error = c.error;
    std::string error;
    std::unique_ptr<Process> child = Process::Start(options, &error);
    ASSERT_NE(child, nullptr) << error;
    EXPECT_GT(child->id(), 0);
    EXPECT_EQ(child->Wait(kLongWait), 3);
    EXPECT_TRUE(child->ended());
    EXPECT_EQ(child->DescribeEnd(), "exit code 3");
    // A missing file counts as an empty one, because a case that sends a stream elsewhere leaves
    // its file uncreated.
    EXPECT_EQ(test::ReadWholeFile(out).value_or(""), c.in_out);
    EXPECT_EQ(test::ReadWholeFile(err).value_or(""), c.in_err);
  }
}

// Each argument arrives as one, unchanged: the command line is quoted on
// Windows.
TEST(ProcessTest, PassesEachArgumentWhole) {
  const test::TempFolder folder;
  const std::vector<std::string> texts = {
      "two words", "", "say \"hi\"", "a\\", "a\\\\\"b", "C:\\dir with\\", "\t"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    // The "-" goes to the error stream, which this test does not look at.
    ProcessOptions options = Child({"print", text, "-", "0"});
    options.output = ChildStream::File(folder.path() / "out.txt");
    std::string error;
    std::unique_ptr<Process> child = Process::Start(options, &error);
    ASSERT_NE(child, nullptr) << error;
    ASSERT_EQ(child->Wait(kLongWait), 0);
    EXPECT_EQ(Read(folder.path() / "out.txt"), Line(text));
  }
}

TEST(ProcessTest, GivesTheChildItsEnvironmentAndWorkingFolder) {
  const test::TempFolder folder;
  const std::filesystem::path out = folder.path() / "out.txt";
  std::filesystem::create_directory(folder.path() / "work-here");
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    // With nullopt the child gets this process's environment. A list replaces it whole, so the
    // second case, which names only OTHER, leaves VELMO_CHILD_VALUE unset in the child.
    std::optional<std::vector<std::string>> environment;
    // An empty path starts the child in this process's own current folder.
    std::filesystem::path working_directory;
    // For "cwd" this is the folder's last name alone, so the comparison does not depend on how the
    // system spells the temporary folder's full path.
    std::string printed;
  };
  const std::string ours = folder.path().filename().string();
  const Case cases[] = {
      {"given environment",
       {"env", "VELMO_CHILD_VALUE"},
       std::vector<std::string>{"VELMO_CHILD_VALUE=one two"},
       {},
       "one two"},
      {"no such variable",
       {"env", "VELMO_CHILD_VALUE"},
       std::vector<std::string>{"OTHER=x"},
       {},
       "(unset)"},
      {"given folder",
       {"cwd"},
       std::nullopt,
       folder.path() / "work-here",
       "work-here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessOptions options = Child(c.arguments);
    options.environment = c.environment;
    options.working_directory = c.working_directory;
    options.output = ChildStream::File(out);
    std::string error;
    std::unique_ptr<Process> child = Process::Start(options, &error);
    ASSERT_NE(child, nullptr) << error;
    ASSERT_EQ(child->Wait(kLongWait), 0);
    EXPECT_EQ(Read(out), Line(c.printed));
  }
}

TEST(ProcessTest, ReadsAPipedOutputAsItComesAndToItsEnd) {
  ProcessOptions options = Child({"print", "out", "err", "0"});
  options.output = ChildStream::Pipe();
  options.error = ChildStream::ChildOutput();
  std::string error;
  std::unique_ptr<Process> child = Process::Start(options, &error);
  ASSERT_NE(child, nullptr) << error;
  std::string text;
  // ReadOutput appends to the text and gives false at the end of the pipe, so the loop needs no
  // body. Waiting makes each call block until there is data or the end, which keeps the loop from
  // spinning.
  while (child->ReadOutput(&text, /*wait=*/true)) {
  }
  EXPECT_EQ(text, Line("out") + Line("err"));
  EXPECT_EQ(child->Wait(kLongWait), 0);
  // Without waiting, true can mean that nothing has come yet; false after the end shows that the
  // two states stay distinct.
  EXPECT_FALSE(child->ReadOutput(&text, /*wait=*/false));
}

TEST(ProcessTest, ANullInputEndsAtOnce) {
  ProcessOptions options = Child({"echo"});
  options.input = ChildStream::Null();
  options.output = ChildStream::Pipe();
  std::string error;
  std::unique_ptr<Process> child = Process::Start(options, &error);
  ASSERT_NE(child, nullptr) << error;
  // Waiting before reading works here because the child has nothing to write. A child with much
  // output could fill the pipe and block, and would then have to be read first.
  EXPECT_EQ(child->Wait(kLongWait), 0);
  std::string text;
  EXPECT_FALSE(child->ReadOutput(&text, /*wait=*/true));
  EXPECT_EQ(text, "");
}

TEST(ProcessTest, WaitEndsAtTheLimitAndKillEndsTheChild) {
  std::string error;
  std::unique_ptr<Process> child =
      Process::Start(Child({"sleep", "60"}), &error);
  ASSERT_NE(child, nullptr) << error;
  const auto start = std::chrono::steady_clock::now();
  // nullopt means that the limit passed, not that the child failed; the child goes on running and
  // the object stays usable.
  EXPECT_EQ(child->Wait(kShortWait), std::nullopt);
  EXPECT_GE(std::chrono::steady_clock::now() - start, kShortWait);
  EXPECT_FALSE(child->ended());
  // Kill returns only after the child's end has been collected, so ended() and exit_code() can be
  // checked at once, without another Wait.
  child->Kill();
  EXPECT_TRUE(child->ended());
  EXPECT_EQ(child->exit_code(), Process::kKilled);
#ifdef _WIN32
  EXPECT_EQ(child->DescribeEnd(), "killed");
#else
  EXPECT_EQ(child->DescribeEnd(), "ended by signal 9");
#endif
}

TEST(ProcessTest, TheChildEndsWithItsObject) {
  const auto start = std::chrono::steady_clock::now();
  int64_t id = 0;
  {
    std::string error;
    std::unique_ptr<Process> child =
        Process::Start(Child({"sleep", "60"}), &error);
    ASSERT_NE(child, nullptr) << error;
    id = child->id();
  }
  EXPECT_GT(id, 0);
  // The child would sleep for 60 seconds. Finishing in under 30 shows that the destructor ended it
  // rather than waiting for it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(30000));
}

// A pipe whose writing end this process lets every child inherit, as a
// program may have for reasons of its own.
class InheritablePipe {
 public:
  InheritablePipe() {
#ifdef _WIN32
    SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
    CreatePipe(read_.put(), write_.put(), &inheritable, 0);
#else
    int ends[2];
    // Descriptors from plain pipe() have no close-on-exec flag, so a child keeps them across exec
    // unless they are closed on the way. If the call fails, both ends stay empty and ok() is
    // false.
    if (::pipe(ends) == 0) {
      read_.reset(ends[0]);
      write_.reset(ends[1]);
    }
#endif
  }

  bool ok() const { return read_ && write_; }
  void CloseWritingEnd() { write_.reset(); }
  // Whether the writing end is closed everywhere: no process holds it.
  bool WritersGone() const {
#ifdef _WIN32
    // Peeking with no buffer takes nothing from the pipe and does not block. It fails with
    // ERROR_BROKEN_PIPE once the last writing handle is closed; any other failure does not count
    // as the writers being gone.
    return !PeekNamedPipe(read_.get(), nullptr, 0, nullptr, nullptr, nullptr) &&
           GetLastError() == ERROR_BROKEN_PIPE;
#else
    pollfd entry = {read_.get(), POLLIN, 0};
    // The zero timeout makes this a look at the present state. POLLHUP is reported without being
    // asked for, once no descriptor for the writing end is left.
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLHUP) != 0;
#endif
  }

 private:
#ifdef _WIN32
  UniqueKernelHandle read_;
  UniqueKernelHandle write_;
#else
  UniqueFd read_;
  UniqueFd write_;
#endif
};

// A child gets its three standard streams and nothing else that this process
// could let it inherit.
TEST(ProcessTest, AChildInheritsOnlyItsStandardStreams) {
  InheritablePipe pipe;
  ASSERT_TRUE(pipe.ok());
  struct Case {
    const char* name;
    ChildStream stream;
  };
  const Case cases[] = {
      {"null streams", ChildStream::Null()},
      {"this process's streams", ChildStream::Inherit()},
  };
  // Keeps the children running until the last check. If they had ended, any writing end they had
  // inherited would be closed with them, and the test would pass without showing anything.
  std::vector<std::unique_ptr<Process>> children;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessOptions options = Child({"sleep", "60"});
    options.input = options.output = options.error = c.stream;
    std::string error;
    children.push_back(Process::Start(options, &error));
    ASSERT_NE(children.back(), nullptr) << error;
  }
  // This process still holds its own writing end, so the answer has to be no; that proves
  // WritersGone can tell the difference. After the close below, only a child could still hold one.
  EXPECT_FALSE(pipe.WritersGone());
  pipe.CloseWritingEnd();
  EXPECT_TRUE(pipe.WritersGone());
}

// While one thread starts children that sleep, another starts quick children
// with piped output and reads each to its end. The end comes when the quick
// child ends, unless a sleeper started meanwhile inherited the pipe's writing
// end: then it comes when that sleeper ends, a minute later.
TEST(ProcessTest, ChildrenStartedMeanwhileHoldNoOtherChildsPipe) {
  constexpr int kReads = 12;
  // Caps the load on the machine if the reader is slow; the starter then stops by itself.
  constexpr size_t kMostSleepers = 24;
  std::atomic<int> reads{0};
  std::atomic<bool> reading{true};
  std::mutex lock;
  std::vector<std::unique_ptr<Process>> sleepers;  // Guarded by lock.
  std::string sleeper_error;                       // Guarded by lock.
  std::thread starter([&] {
    for (;;) {
      ProcessOptions options = Child({"sleep", "60"});
      options.input = options.output = options.error = ChildStream::Null();
      std::string error;
      std::unique_ptr<Process> sleeper = Process::Start(options, &error);
      // Taken after Start, so that creating a sleeper can overlap with the reader's creating its
      // own child, which is the overlap under test.
      const std::lock_guard<std::mutex> hold(lock);
      if (!sleeper) {
        sleeper_error = error;
        return;
      }
      sleepers.push_back(std::move(sleeper));
      // Checked after the push, so at least one sleeper is started unless Start fails, and one
      // already being started when reading turns false is still stored and later ended.
      if (!reading || sleepers.size() == kMostSleepers) return;
    }
  });
  std::string read_error;  // The reader's until it is joined.
  std::thread reader([&] {
    for (int i = 0; i < kReads; ++i) {
      ProcessOptions options = Child({"print", "out", "err", "0"});
      options.output = ChildStream::Pipe();
      options.error = ChildStream::ChildOutput();
      std::string error;
      std::unique_ptr<Process> child = Process::Start(options, &error);
      if (!child) {
        read_error = error;
        return;
      }
      std::string text;
      while (child->ReadOutput(&text, /*wait=*/true)) {
      }
      // Both lines arrive through the one pipe, since the error stream goes where the output goes.
      if (text != Line("out") + Line("err")) {
        read_error = "read \"" + text + "\"";
        return;
      }
      ++reads;
    }
  });
  const bool read_all = test::WaitUntil([&] { return reads == kReads; });
  // Copied before the sleepers are ended: that can release a blocked read and let the count rise,
  // and the failure message would then give a number not reached in time.
  const int read_in_time = reads;
  reading = false;
  // Joined before the sleepers are cleared, so that no new one can be added afterwards and hold a
  // pipe open.
  starter.join();
  {
    // Ends a read that a sleeper holds open.
    const std::lock_guard<std::mutex> hold(lock);
    // Destroying each Process kills its child and so closes any pipe end it inherited. Without
    // this, joining the reader could take as long as the sleepers live.
    sleepers.clear();
  }
  reader.join();
  EXPECT_TRUE(read_all) << "read " << read_in_time << " of " << kReads
                        << " outputs to their end while children slept";
  EXPECT_EQ(read_error, "");
  const std::lock_guard<std::mutex> hold(lock);
  EXPECT_EQ(sleeper_error, "");
}

#ifdef _WIN32
// A child started in a job ends with its Process, and so does what it
// started; without a job, what it started outlives it.
TEST(ProcessTest, AJobEndsTheChildAndWhatItStarted) {
  for (const bool in_job : {true, false}) {
    SCOPED_TRACE(in_job ? "in a job" : "without a job");
    ProcessOptions options = Child({"spawn"});
    options.in_job = in_job;
    options.output = ChildStream::Pipe();
    std::string error;
    std::unique_ptr<Process> child = Process::Start(options, &error);
    ASSERT_NE(child, nullptr) << error;
    std::string text;
    // A line may arrive in pieces, so reading goes on until the newline. Reading to the end
    // instead could block for as long as any process holds the writing end.
    while (text.find('\n') == std::string::npos &&
           child->ReadOutput(&text, /*wait=*/true)) {
    }
    // strtoul gives 0 when the text holds no number, which the next check turns into a failure.
    const DWORD id = std::strtoul(text.c_str(), nullptr, 10);
    ASSERT_NE(id, 0u) << "the child printed no process id: " << text;
    // Opened while the grandchild runs. The open handle keeps its id from being reused and lets
    // its end be observed after the child is gone; the two rights serve the waits and the
    // TerminateProcess below.
    const UniqueKernelHandle grandchild(
        OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, id));
    ASSERT_TRUE(grandchild) << "no process " << id;
    EXPECT_EQ(WaitForSingleObject(grandchild.get(), 0), WAIT_TIMEOUT);
    // The destructor kills the child and then closes the job's handle. With that last handle gone,
    // the kill-on-close limit ends whatever is left in the job.
    child.reset();
    if (in_job) {
      // The job ends its processes asynchronously, so this waits for the end instead of only
      // looking once.
      EXPECT_EQ(WaitForSingleObject(grandchild.get(),
                                    static_cast<DWORD>(kLongWait.count())),
                WAIT_OBJECT_0);
    } else {
      EXPECT_EQ(WaitForSingleObject(grandchild.get(), 0), WAIT_TIMEOUT);
    }
    // Without a job the grandchild is still running and has to be ended here, or it would outlive
    // the test.
    TerminateProcess(grandchild.get(), 1);
  }
}
#endif

TEST(ProcessTest, RefusesWhatCannotStart) {
  const test::TempFolder folder;
  struct Case {
    const char* name;
    ProcessOptions options;
    const char* error;
  };
  ProcessOptions missing;
  missing.program = folder.path() / "missing";
  ProcessOptions unnamed;
  ProcessOptions piped_error = Child({"exit", "0"});
  // Only the standard output can be read through ReadOutput. To capture errors too, a caller sends
  // them to ChildOutput().
  piped_error.error = ChildStream::Pipe();
  ProcessOptions unreadable_input = Child({"exit", "0"});
  unreadable_input.input = ChildStream::File(folder.path() / "no-such-file");
  // Texts that the system would cut at a NUL, with which the child would
  // start with less than it was given.
  const std::string a_nul_b("a\0b", 3);
  ProcessOptions nul_in_argument = Child({a_nul_b, "c"});
  ProcessOptions empty_variable = Child({"exit", "0"});
  // In a Windows environment block each entry ends with a NUL and an empty entry ends the block,
  // so these three would reach the child as A=1 alone, without B=2.
  empty_variable.environment = {"A=1", "", "B=2"};
  ProcessOptions nul_in_variable = Child({"exit", "0"});
  // Seven characters with a NUL in the middle. In a Windows block this one entry would turn into
  // two variables, B=2 and C=3.
  nul_in_variable.environment = {"A=1", std::string("B=2\0C=3", 7)};
  ProcessOptions nul_in_program = Child({"exit", "0"});
  nul_in_program.program += std::string("\0x", 2);
  ProcessOptions nul_in_folder = Child({"exit", "0"});
  nul_in_folder.working_directory = folder.path() / a_nul_b;
  ProcessOptions nul_in_output = Child({"exit", "0"});
  nul_in_output.output = ChildStream::File(folder.path() / a_nul_b);
#ifdef _WIN32
  ProcessOptions nul_in_utf16_argument = Child({});
  // utf16_arguments are used in place of arguments when set, so the check for NUL characters has
  // to cover them separately.
  nul_in_utf16_argument.utf16_arguments = {L"exit", std::wstring(L"0\0x", 3)};
#endif
  // The messages count arguments and entries from one, and show a NUL as the two characters \0, so
  // that the text stays printable.
  const Case cases[] = {
      {"missing program", missing, "cannot start"},
      {"no program", unnamed, ""},
      {"a piped error stream", piped_error, "cannot go there"},
#ifdef _WIN32
      // On POSIX the child opens its files, and fails with 127.
      {"a missing input file", unreadable_input, "cannot open"},
      {"a NUL inside a UTF-16 argument", nul_in_utf16_argument,
       "argument 2 \"0\\0x\" holds a NUL character"},
#endif
      {"a NUL inside an argument", nul_in_argument,
       "argument 1 \"a\\0b\" holds a NUL character"},
      {"an empty environment entry", empty_variable,
       "environment entry 2 is empty"},
      {"a NUL inside an environment entry", nul_in_variable,
       "environment entry 2 \"B=2\\0C=3\" holds a NUL character"},
      {"a NUL inside the program's path", nul_in_program,
       "the program's path holds a NUL character"},
      {"a NUL inside the working folder's path", nul_in_folder,
       "a\\0b holds a NUL character"},
      {"a NUL inside an output file's path", nul_in_output,
       "the standard output's file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_EQ(Process::Start(c.options, &error), nullptr);
    EXPECT_THAT(error, HasSubstr(c.error));
    // A reason has to fit on one line, even where it quotes the text that was refused.
    EXPECT_THAT(error, Not(HasSubstr("\n")));
    EXPECT_NE(error, "");
  }
}

TEST(RunToEndTest, SucceedsOnlyForExitCodeZeroWithinTheLimit) {
  std::string error;
  EXPECT_TRUE(RunToEnd(Child({"exit", "0"}), kLongWait, &error)) << error;
  EXPECT_FALSE(RunToEnd(Child({"exit", "1"}), kLongWait, &error));
  EXPECT_THAT(error, HasSubstr("exit code 1"));
  // Past the limit RunToEnd ends the child itself and gives that as the reason, so the call does
  // not last the child's 60 seconds.
  EXPECT_FALSE(RunToEnd(Child({"sleep", "60"}), kShortWait, &error));
  EXPECT_THAT(error, HasSubstr("killed"));
}

// PATH is `value` while the object lives.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& value) {
    const char* old = std::getenv("PATH");
    // Copied into a string before PATH is set, because the pointer from getenv may no longer be
    // valid after the environment changes.
    if (old != nullptr) old_ = old;
    Set(value.c_str());
  }
  // A PATH that was not set before is removed again rather than left behind with a value.
  ~ScopedPath() { Set(old_ ? old_->c_str() : nullptr); }
  // A copy would restore PATH a second time, at the end of its own life. The variable belongs to
  // the whole process, so nothing should read it on another thread meanwhile.
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;

 private:
  static void Set(const char* value) {
#ifdef _WIN32
    _putenv_s("PATH", value != nullptr ? value : "");
#else
    if (value != nullptr) {
      setenv("PATH", value, 1);
    } else {
      unsetenv("PATH");
    }
#endif
  }

  std::optional<std::string> old_;
};

// A folder earlier on PATH that holds something of the program's name that
// cannot be started does not hide the program in a later one.
TEST(FindInPathTest, SkipsWhatIsNotAProgram) {
#ifdef _WIN32
  constexpr char kSeparator = ';';
  // The Windows search tries the name as given and then with .exe. Folders of both names stand in
  // the way, so each attempt has to skip one.
  const std::vector<std::string> names = {"velmo-probe", "velmo-probe.exe"};
  const std::string program = "velmo-probe.exe";
#else
  constexpr char kSeparator = ':';
  const std::vector<std::string> names = {"velmo-probe"};
  const std::string program = "velmo-probe";
#endif
  struct Case {
    const char* name;
    bool folder;  // else a file that cannot be run
  };
  // The second case is for POSIX alone: the Windows search looks at no execute permission and
  // accepts any entry that is not a folder.
  const Case cases[] = {
      {"a folder of the program's name", true},
#ifndef _WIN32
      {"a file that is not executable", false},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new root for each case, since both cases put an entry of the same name into "first", once
    // as a folder and once as a file.
    const test::TempFolder root;
    const std::filesystem::path first = root.path() / "first";
    const std::filesystem::path second = root.path() / "second";
    std::filesystem::create_directories(first);
    std::filesystem::create_directories(second);
    for (const std::string& name : names) {
      if (c.folder) {
        std::filesystem::create_directory(first / name);
      } else {
        ASSERT_TRUE(test::WriteWholeFile(first / name, "#!/bin/sh\n"));
        // Set explicitly so that the file surely lacks execute permission, whatever mode it was
        // created with.
        std::filesystem::permissions(first / name,
                                     std::filesystem::perms::owner_read |
                                         std::filesystem::perms::owner_write);
      }
    }
    ASSERT_TRUE(test::WriteWholeFile(second / program, "#!/bin/sh\n"));
    std::filesystem::permissions(second / program,
                                 std::filesystem::perms::owner_all);
    // PATH holds just these two folders, in this order, so the search meets the unusable entry
    // first. The old value returns at the end of each pass.
    const ScopedPath path(first.string() + kSeparator + second.string());
    EXPECT_EQ(FindInPath("velmo-probe"), second / program);
  }
}

TEST(FindInPathTest, FindsProgramsOnly) {
#ifdef _WIN32
  // Found through the added suffix, as cmd.exe. This test searches the PATH that the process was
  // started with.
  EXPECT_NE(FindInPath("cmd"), "");
#else
  EXPECT_NE(FindInPath("sh"), "");
#endif
  EXPECT_EQ(FindInPath("velmo-no-such-program"), "");
}

}  // namespace
}  // namespace base
