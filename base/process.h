// A child process: started from an argument list, with its standard streams,
// environment and working folder chosen by the caller, waited for with a time
// limit, and killed when its object ends while it still runs. The one way
// every program and test of ours starts another program. One implementation
// per platform: process_posix.cc (posix_spawn, a process descriptor) and
// process_windows.cc (CreateProcessW, with the command line built by
// windows_command_line.h, and a job object when asked).
//
//   base::ProcessOptions options;
//   options.program = "/usr/bin/env";
//   options.arguments = {"two words", "x"};
//   options.output = base::ChildStream::File(folder / "out.txt");
//   options.error = base::ChildStream::ChildOutput();
//   std::string error;
//   std::unique_ptr<base::Process> child = base::Process::Start(options,
//                                                               &error);
//   if (child && child->Wait(std::chrono::seconds(60)) == 0) ...
//
// A Process belongs to its creator and is used from one thread at a time,
// except that one other thread may meanwhile read a piped output
// (ReadOutput).

#ifndef BASE_PROCESS_H_
#define BASE_PROCESS_H_

#ifdef _WIN32
#include <windows.h>
#endif

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace base {

// Where one standard stream of a child goes.
struct ChildStream {
  enum class Kind {
    kInherit,      // the same stream of this, the parent process
    kNull,         // the null device
    kFile,         // `path`: read (input), or created or truncated (output)
    kPipe,         // a pipe whose reading end the Process keeps
                   // (standard output only; see ReadOutput)
    kParentError,  // the standard error stream of this, the parent process
                   // (whichever stream of the child it is given for)
    kChildOutput,  // wherever the child's standard output goes
                   // (standard error only)
  };
  Kind kind = Kind::kInherit;
  std::filesystem::path path;  // kFile only

  static ChildStream Inherit() { return {Kind::kInherit, {}}; }
  static ChildStream Null() { return {Kind::kNull, {}}; }
  static ChildStream File(std::filesystem::path path) {
    return {Kind::kFile, std::move(path)};
  }
  static ChildStream Pipe() { return {Kind::kPipe, {}}; }
  static ChildStream ParentError() { return {Kind::kParentError, {}}; }
  static ChildStream ChildOutput() { return {Kind::kChildOutput, {}}; }
};

struct ProcessOptions {
  // A path, or a name without a folder looked up in PATH (on Windows as
  // CreateProcessW looks up the first element of a command line).
  std::filesystem::path program;
  // The arguments after the program, UTF-8. The child's argument list (on
  // Windows: CommandLineToArgvW of its command line) is the program followed
  // by exactly these.
  std::vector<std::string> arguments;
#ifdef _WIN32
  // When set, used in place of `arguments`: any UTF-16 text, unpaired
  // surrogates included, which UTF-8 cannot carry.
  std::optional<std::vector<std::wstring>> utf16_arguments;
#endif
  // Empty: this process's current folder.
  std::filesystem::path working_directory;
  // "NAME=value" entries, UTF-8; none: this process's environment.
  std::optional<std::vector<std::string>> environment;
  ChildStream input;
  ChildStream output;
  ChildStream error;
#ifdef _WIN32
  // The child, and whatever it starts, run in a job object that ends them all
  // when the Process ends, and when this process ends however it ends. The
  // child is started suspended and resumed once in the job, so that nothing
  // it starts escapes.
  bool in_job = false;
  // This thread is the child's debugger (DEBUG_ONLY_THIS_PROCESS): it must
  // take the child's debug events (WaitForDebugEvent) until the child exits.
  bool debugged = false;
#endif
};

class Process {
 public:
  // The exit code of a child that Kill ended, or (POSIX) that a signal ended.
  static constexpr int64_t kKilled = -1;
  // The longest one Wait waits.
  static constexpr std::chrono::hours kLongestWait{24 * 365};

  // Starts the child. None, with `*error` set to one line, when the options
  // are contradictory or hold a text the system would cut short (a NUL inside
  // an argument, an environment entry or a path; an empty environment entry),
  // a stream cannot be opened or the program cannot be started.
  static std::unique_ptr<Process> Start(const ProcessOptions& options,
                                        std::string* error);

  // Kills the child if it still runs, and reaps it.
  ~Process();

  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  int64_t id() const;
#ifdef _WIN32
  // The process handle, valid while this object lives (also after the child
  // has ended).
  HANDLE handle() const;
#else
  // A process descriptor that becomes readable when the child ends, for
  // poll(); -1 when the system offers none.
  int exit_descriptor() const;
#endif

  // Waits until the child has ended or `limit` (at most kLongestWait) has
  // passed. Its exit code (kKilled when killed) once it has ended, else none.
  std::optional<int64_t> Wait(std::chrono::milliseconds limit);

  // Ends the child at once, unless it has ended, and reaps it.
  void Kill();

  bool ended() const { return exit_code_.has_value(); }
  // REQUIRES: ended(). The exit code, or kKilled.
  int64_t exit_code() const { return *exit_code_; }
  // REQUIRES: ended(). "exit code N", or how it was killed.
  std::string DescribeEnd() const;

  // With a piped standard output: appends what the child has written to
  // `*text`. With `wait`, blocks until there is something or the output has
  // ended; without, takes only what is there. False once the output has
  // ended (every writer closed it and all was read), or with no pipe.
  bool ReadOutput(std::string* text, bool wait);

 private:
  struct Native;  // the platform's process record

  explicit Process(std::unique_ptr<Native> native);

  // Reaps the child when it has ended; true when it has.
  bool Reap(bool block);
  // Blocks until the child ends, or at most `limit` (it may return earlier).
  void WaitForEnd(std::chrono::milliseconds limit);
  // False, with `*error` set to a line naming the fault, when `options` send
  // a stream where it cannot go, or hold a text the system would cut short: a
  // NUL inside a path, an argument or an environment entry, or an empty
  // environment entry.
  static bool OptionsFit(const ProcessOptions& options, const std::string& name,
                         std::string* error);

  const std::unique_ptr<Native> native_;
  std::optional<int64_t> exit_code_;
};

// Runs `options` to its end, at most for `limit` (then kills it). True when
// it ended with exit code 0; otherwise `*error` says why.
bool RunToEnd(const ProcessOptions& options, std::chrono::milliseconds limit,
              std::string* error);

// The full path of the program `name` found in PATH (on Windows also with
// ".exe" added), or empty.
std::filesystem::path FindInPath(const std::string& name);

}  // namespace base

#endif  // BASE_PROCESS_H_
