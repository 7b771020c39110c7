/*
 * Exercises log filtering, formatting, truncation and chaining in this process, then the real
 * outputs of a child process. The in-process tests install a sink that copies each message into a
 * vector, so a test logs first and then inspects the vector. The sink and the level are global
 * state, which is why the LogTest fixture sets both before each test and puts them back
 * afterwards. The process tests go through RunChild, which starts the child in a named mode, acts
 * as its debugger and returns both outputs with the exit code. Callers check that the child
 * finished before they compare anything else.
 */
#include "app_runtime/logging/log.h"

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/module.h"
#include "base/process.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace firebase {
namespace {

using ::testing::ElementsAre;

// ---------------------------------------------------------------------------
// In-process tests through a capturing sink.

struct Captured {
  LogLevel level;
  std::string message;
};

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixture passes itself as user data because a sink is a plain function pointer; Capture
    // casts it back to reach captured_.
    SetLogSink(&LogTest::Capture, this);
    SetGlobalLogLevel(kLogLevelInfo);
  }
  void TearDown() override {
    SetLogSink(DefaultLogSink, nullptr);
    SetGlobalLogLevel(kLogLevelInfo);
  }

  static void Capture(LogLevel level, const char* message, void* user_data) {
    // The message pointer becomes a std::string here, so the record does not depend on the
    // logger's buffer after the sink returns.
    static_cast<LogTest*>(user_data)->captured_.push_back({level, message});
  }

  std::vector<Captured> captured_;
};

TEST_F(LogTest, ThresholdIsInfoAndDropsLowerLevels) {
  EXPECT_EQ(GetGlobalLogLevel(), kLogLevelInfo);
  EXPECT_EQ(GetSystemLogger().GetLevel(), kLogLevelInfo);
  LogVerbose("verbose");
  LogDebug("debug");
  LogInfo("info");
  LogWarning("warning");
  LogError("error");
  LogAssert("assert");  // The capturing sink returns.
  // Six calls are made and the two below info are dropped. This is an ASSERT because the lines
  // below index up to captured_[3].
  ASSERT_EQ(captured_.size(), 4u);
  const LogLevel expected[] = {kLogLevelInfo, kLogLevelWarning, kLogLevelError,
                               kLogLevelAssert};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(captured_[i].level, expected[i]);
  }
  EXPECT_EQ(captured_[0].message, "info");
  EXPECT_EQ(captured_[3].message, "assert");
}

// A message is written when its level is equal to or above the threshold, so the table tests the
// equal case as well as the level just below.
TEST_F(LogTest, ThresholdComparesByNumber) {
  struct Case {
    LogLevel threshold;
    LogLevel level;
    bool written;
  };
  const Case cases[] = {
      {kLogLevelVerbose, kLogLevelVerbose, true},
      {kLogLevelWarning, kLogLevelInfo, false},
      {kLogLevelWarning, kLogLevelWarning, true},
      {kLogLevelAssert, kLogLevelError, false},
      {kLogLevelAssert, kLogLevelAssert, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "threshold " << c.threshold << " level " << c.level);
    captured_.clear();
    // Set through the system logger and read back through the global getter, which shows that both
    // reach the same level.
    GetSystemLogger().SetLevel(c.threshold);
    EXPECT_EQ(GetGlobalLogLevel(), c.threshold);
    LogMessage(c.level, "x");
    EXPECT_EQ(captured_.size(), c.written ? 1u : 0u);
  }
}

TEST(LogLevelPrefixTest, SixPrefixesEachEndingInABlank) {
  struct Case {
    LogLevel level;
    const char* prefix;
  };
  const Case cases[] = {
      {kLogLevelVerbose, "VERBOSE: "}, {kLogLevelDebug, "DEBUG: "},
      {kLogLevelInfo, "INFO: "},       {kLogLevelWarning, "WARNING: "},
      {kLogLevelError, "ERROR: "},     {kLogLevelAssert, "ASSERT: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    // Compares the characters; comparing the two pointers would depend on how string literals are
    // stored.
    EXPECT_STREQ(LogLevelPrefix(c.level), c.prefix);
  }
}

TEST_F(LogTest, MessageIsCutAt510Characters) {
  struct Case {
    std::size_t length;
    std::size_t kept;
  };
  // One below the limit, the limit itself, one above it and far above it: 511 characters lose
  // exactly one.
  const Case cases[] = {{509, 509}, {510, 510}, {511, 510}, {5000, 510}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    captured_.clear();
    std::string text(c.length, 'm');
    // A distinct first character shows which end survives: keeping the last 510 of 511 characters
    // would lose the 'A' and fail the comparison.
    text[0] = 'A';
    LogError("%s", text.c_str());
    ASSERT_EQ(captured_.size(), 1u);
    EXPECT_EQ(captured_[0].message, text.substr(0, c.kept));
  }
}

TEST_F(LogTest, FormatsWithPrintfConventions) {
  // %5.2f turns 1.5 into "1.50" and pads it with one blank to width 5; the last argument is the
  // largest unsigned 64-bit value.
  LogWarning("%d-%s-%5.2f-%%-%llu", -3, "s", 1.5, 18446744073709551615ull);
  ASSERT_EQ(captured_.size(), 1u);
  EXPECT_EQ(captured_[0].message, "-3-s- 1.50-%-18446744073709551615");
}

TEST_F(LogTest, AppLoggerFiltersAgainstTheSystemLevelOnly) {
  // With its own level at verbose this logger holds nothing back, so the debug message below is
  // dropped by the system level, which is info.
  Logger app_logger(&GetSystemLogger(), kLogLevelVerbose);
  app_logger.LogError("app %d", 4);
  app_logger.LogDebug("app %d", 1);
  ASSERT_EQ(captured_.size(), 1u);
  EXPECT_EQ(captured_[0].level, kLogLevelError);
  EXPECT_EQ(captured_[0].message, "app 4");

  // Its own level filters only the convenience calls.
  captured_.clear();
  app_logger.SetLevel(kLogLevelAssert);
  EXPECT_EQ(app_logger.GetLevel(), kLogLevelAssert);
  app_logger.LogError("dropped by own level");
  EXPECT_TRUE(captured_.empty());

  // Lowering the system level lets debug messages through both filters.
  GetSystemLogger().SetLevel(kLogLevelDebug);
  app_logger.SetLevel(kLogLevelVerbose);
  app_logger.LogDebug("now %s", "visible");
  ASSERT_EQ(captured_.size(), 1u);
  EXPECT_EQ(captured_[0].message, "now visible");
}

// A logger that records what reaches it, to see Logger's chaining.
class RecordingLogger : public LoggerBase {
 public:
  void SetLevel(LogLevel level) override { level_ = level; }
  LogLevel GetLevel() const override { return level_; }
  void WriteMessageV(LogLevel level, const char* format,
                     va_list args) override {
    // vsnprintf cuts at 63 characters plus the terminator, so the messages sent to this logger
    // have to stay short to compare equal.
    char buffer[64];
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    messages.push_back({level, buffer});
  }
  std::vector<Captured> messages;

 private:
  // Starting at warning makes the parent the stricter of the two loggers in the test below, whose
  // child starts at verbose.
  LogLevel level_ = kLogLevelWarning;
};

// RecordingLogger stores whatever reaches WriteMessageV without looking at its own level, so the
// missing info message must have been stopped before that call.
TEST(LoggerTest, ForwardsToParentUnlessBelowParentLevel) {
  RecordingLogger parent;
  Logger child(&parent);
  EXPECT_EQ(child.GetLevel(), kLogLevelVerbose);
  child.LogInfo("info %d", 1);
  child.LogWarning("warning %d", 2);
  child.LogAssert("assert %d", 3);
  ASSERT_EQ(parent.messages.size(), 2u);
  EXPECT_EQ(parent.messages[0].level, kLogLevelWarning);
  EXPECT_EQ(parent.messages[0].message, "warning 2");
  EXPECT_EQ(parent.messages[1].level, kLogLevelAssert);
  EXPECT_EQ(parent.messages[1].message, "assert 3");
}

// A sink that logs again while it handles a message.
struct NestingSink {
  std::vector<std::string> seen;
  static void Sink(LogLevel level, const char* message, void* user_data) {
    auto* self = static_cast<NestingSink*>(user_data);
    // Only an error triggers the nested call, and that call logs a warning, so the recursion ends
    // after one step. It runs before the outer message is stored: if both calls shared one format
    // buffer, the outer text would already be overwritten.
    if (level == kLogLevelError) LogWarning("nested %d", 7);
    self->seen.push_back(message);
  }
};

TEST(LogNestingTest, SinkThatLogsKeepsItsOwnMessage) {
  NestingSink sink;
  SetLogSink(&NestingSink::Sink, &sink);
  LogError("outer %s", "message");
  // The sink object is a local variable, so the global pointer to it has to be replaced before the
  // test returns.
  SetLogSink(DefaultLogSink, nullptr);
  EXPECT_THAT(sink.seen, ElementsAre("nested 7", "outer message"));
}

// ---------------------------------------------------------------------------
// Whole-process tests: velmo_log_child.exe runs under this process as its
// debugger, so that both its standard output and its debugger output are
// seen.

struct ChildResult {
  // Stays false when the child could not be started or ran out of time; exit_code means something
  // only when this is true.
  bool finished = false;
  DWORD exit_code = 0;
  std::string standard_output;
  std::vector<std::string> debug_output;
};

std::wstring ChildPath() {
  return base::ExecutableDirectory() + L"\\velmo_log_child.exe";
}

// The string's address is valid only in the child, so the bytes are copied across. A wide string
// or a failed read yields a marker text, which then shows up in the comparison of the debug
// output.
std::string ReadProcessText(HANDLE process,
                            const OUTPUT_DEBUG_STRING_INFO& info) {
  // The length counts the terminator.
  std::string text(info.nDebugStringLength, '\0');
  SIZE_T read = 0;
  if (info.fUnicode || !::ReadProcessMemory(process, info.lpDebugStringData,
                                            text.data(), text.size(), &read)) {
    return "<unreadable>";
  }
  text.resize(read);
  // "ERROR: error" arrives as 13 bytes and leaves here as 12 characters.
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// Windows delivers debug events to the thread that created the process, so the event loop stays on
// the calling thread and the pipe is read on another one.
ChildResult RunChild(const std::wstring& mode) {
  ChildResult result;
  base::ProcessOptions options;
  options.program = ChildPath();
  options.utf16_arguments = std::vector<std::wstring>{mode};
  options.input = base::ChildStream::Null();
  options.output = base::ChildStream::Pipe();
  options.error = base::ChildStream::Null();
  options.debugged = true;
  std::string error;
  std::unique_ptr<base::Process> child = base::Process::Start(options, &error);
  if (child == nullptr) {
    ADD_FAILURE() << error;
    return result;
  }
  const HANDLE process = child->handle();

  // Drained on its own thread so that a full pipe never stalls the child.
  std::thread reader([&result, &child] {
    // The reader touches only standard_output while the event loop fills the other fields, so no
    // lock is needed as long as standard_output is left alone until the join.
    while (child->ReadOutput(&result.standard_output, /*wait=*/true)) {
    }
  });

  // One limit of 60 seconds covers the whole run; each wait below gets only what is left of it.
  const ULONGLONG deadline = ::GetTickCount64() + 60000;
  for (;;) {
    const ULONGLONG now = ::GetTickCount64();
    DEBUG_EVENT event{};
    // The time is compared first because the subtraction is unsigned and would wrap to a huge wait
    // once the deadline has passed.
    if (now >= deadline ||
        !::WaitForDebugEvent(&event, static_cast<DWORD>(deadline - now))) {
      ADD_FAILURE() << "child did not finish in time";
      ::TerminateProcess(process, 99);
      break;
    }
    DWORD continue_status = DBG_CONTINUE;
    bool exited = false;
    switch (event.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT:
        // The debugger receives its own handle to the image file and has to close it; the same
        // holds for each DLL loaded below.
        if (event.u.CreateProcessInfo.hFile) {
          ::CloseHandle(event.u.CreateProcessInfo.hFile);
        }
        break;
      case LOAD_DLL_DEBUG_EVENT:
        if (event.u.LoadDll.hFile) ::CloseHandle(event.u.LoadDll.hFile);
        break;
      case OUTPUT_DEBUG_STRING_EVENT:
        // The child is stopped until ContinueDebugEvent, so its string is still in place while it
        // is read.
        result.debug_output.push_back(
            ReadProcessText(process, event.u.DebugString));
        break;
      case EXCEPTION_DEBUG_EVENT:
        // Windows raises a breakpoint when a debugged process starts, and it must be continued as
        // handled. Other exceptions are handed back so that the child's own handlers see them as
        // they would without a debugger.
        if (event.u.Exception.ExceptionRecord.ExceptionCode !=
            EXCEPTION_BREAKPOINT) {
          continue_status = DBG_EXCEPTION_NOT_HANDLED;
        }
        break;
      case EXIT_PROCESS_DEBUG_EVENT:
        result.exit_code = event.u.ExitProcess.dwExitCode;
        result.finished = true;
        exited = true;
        break;
      default:
        break;
    }
    ::ContinueDebugEvent(event.dwProcessId, event.dwThreadId, continue_status);
    // Leaves only after the exit event has been continued, since the child cannot finish ending
    // before that. The flag is needed because a break inside the switch would leave just the
    // switch.
    if (exited) break;
  }
  child->Wait(std::chrono::seconds(10));
  // From here on standard_output has a single user and can be edited.
  reader.join();
  // The child's standard output is in text mode: "\n" arrives as "\r\n".
  std::string& out = result.standard_output;
  std::size_t kept = 0;
  // Compacts in place: kept never passes i, so no unread character is overwritten. "a\r\nb"
  // becomes "a\nb", and a '\r' without a following '\n' is kept.
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n') continue;
    out[kept++] = out[i];
  }
  out.resize(kept);
  return result;
}

// Each mode of the child: what it writes to its standard output and to the
// debugger output, and how it ends (0, or the C runtime's abort status 3).
TEST(LogProcessTest, EachModeWritesItsLinesAndEndsAsExpected) {
  constexpr DWORD kAborted = 3;
  const std::string assert_line =
      "ASSERT: ret == ((((DWORD )0x00000000L) ) + 0 )";
  struct Case {
    const wchar_t* mode;
    const char* what;
    std::string standard_output;
    std::vector<std::string> debug_output;
    DWORD exit_code;
  };
  // For platform_long the prefix "WARNING: " takes 9 of the 1023 bytes; the remaining 1014 include
  // the formatter's terminator, which leaves 1013 characters.
  const Case cases[] = {
      {L"warning",
       "a warning goes to both outputs, debug lines are dropped",
       "WARNING: warning line 2\n",
       {"WARNING: warning line 2"},
       0},
      {L"levels",
       "each level writes its prefix",
       "INFO: info\nWARNING: warning\nERROR: error\n",
       {"INFO: info", "WARNING: warning", "ERROR: error"},
       0},
      {L"long",
       "a long message is written as its first 510 characters",
       "ERROR: " + std::string(510, 'x') + "\n",
       {"ERROR: " + std::string(510, 'x')},
       0},
      {L"percent",
       "percent signs in the message are written unchanged",
       "ERROR: 100%d %s %n\n",
       {"ERROR: 100%d %s %n"},
       0},
      {L"logger",
       "an app logger writes what LogError writes",
       "ERROR: through logger 4\nERROR: through logger 4\n",
       {"ERROR: through logger 4", "ERROR: through logger 4"},
       0},
      // 1024 bytes with the terminator; the formatter gets 1023 minus the
      // prefix.
      {L"platform_long",
       "the debugger output is cut to its buffer",
       "WARNING: " + std::string(2000, 'y') + "\n",
       {"WARNING: " + std::string(1013, 'y')},
       0},
      {L"assert",
       "an assert writes the line and aborts the process",
       assert_line + "\n",
       {assert_line},
       kAborted},
      {L"abandoned",
       "an abandoned mutex is a fatal assert",
       assert_line + "\n",
       {assert_line},
       kAborted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ChildResult child = RunChild(c.mode);
    // Ends the whole test, so a child that hangs or fails to start is not followed by misleading
    // output differences.
    ASSERT_TRUE(child.finished);
    EXPECT_EQ(child.standard_output, c.standard_output);
    EXPECT_EQ(child.debug_output, c.debug_output);
    EXPECT_EQ(child.exit_code, c.exit_code);
  }
}

TEST(LogProcessTest, ConcurrentLinesNeverInterleave) {
  const ChildResult child = RunChild(L"threads");
  ASSERT_TRUE(child.finished);
  EXPECT_EQ(child.exit_code, 0u);
  const std::string line_a = "WARNING: " + std::string(200, 'a');
  const std::string line_b = "WARNING: " + std::string(200, 'b');
  std::size_t lines = 0;
  std::size_t start = 0;
  // Each pass takes one line: a whole line has 9 + 200 characters, so the first '\n' is expected
  // at 209 and the next line starts at 210. Text after the last '\n' fails the ASSERT.
  while (start < child.standard_output.size()) {
    const std::size_t end = child.standard_output.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = child.standard_output.substr(start, end - start);
    EXPECT_TRUE(line == line_a || line == line_b) << line;
    ++lines;
    start = end + 1;
  }
  // The loop shows that the lines are whole; the count shows that none was lost or written twice.
  EXPECT_EQ(lines, 200u);
  ASSERT_EQ(child.debug_output.size(), 200u);
  for (const std::string& line : child.debug_output) {
    EXPECT_TRUE(line == line_a || line == line_b) << line;
  }
}

}  // namespace
}  // namespace firebase
