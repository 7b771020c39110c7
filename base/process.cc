/*
 * Holds the platform-independent part of Process: the check of the options, the timed wait and the
 * run-to-end helper. Wait alternates between Reap, which records the exit code, and WaitForEnd,
 * which blocks for a while. RunToEnd chains Start, Wait and Kill and turns each way of failing
 * into one error line.
 */
#include "base/process.h"

#include <algorithm>
#include <string_view>
#include <utility>

#ifdef _WIN32
#include "base/utf16.h"
#endif

namespace base {

namespace {

// A template because a path's native text is wide on Windows and narrow on POSIX.
template <typename Text>
bool HoldsNul(const Text& text) {
  return text.find(typename Text::value_type{0}) != Text::npos;
}

// `text` for an error line, each NUL shown as \0.
std::string Shown(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    if (c == '\0') {
      shown += "\\0";
    } else {
      shown += c;
    }
  }
  return shown;
}

#ifdef _WIN32
std::string Shown(std::wstring_view text) { return Shown(WideToUtf8(text)); }
#endif

}  // namespace

bool Process::OptionsFit(const ProcessOptions& options, const std::string& name,
                         std::string* error) {
  // Gives back false, so that a check can set the error and leave in one statement.
  const auto refuse = [&](const std::string& why) {
    *error = "cannot start " + Shown(name) + ": " + why;
    return false;
  };
  using Kind = ChildStream::Kind;
  // Process keeps only the reading end of an output pipe, so input and error cannot be piped;
  // kChildOutput makes sense only for the error stream, which is connected after the output.
  if (options.input.kind == Kind::kPipe ||
      options.input.kind == Kind::kChildOutput ||
      options.output.kind == Kind::kChildOutput ||
      options.error.kind == Kind::kPipe) {
    return refuse("a stream cannot go there");
  }
  // The system takes each text below up to its first NUL: a NUL inside one
  // would cut it short (an environment entry on Windows: split it in two),
  // and an empty environment entry would end the Windows environment block
  // there. The child would start with other than it was given.
  constexpr char kCut[] = " holds a NUL character, which would cut it there";
  if (HoldsNul(options.program.native())) {
    return refuse("the program's path" + std::string(kCut));
  }
  if (HoldsNul(options.working_directory.native())) {
    return refuse("the working folder " +
                  Shown(options.working_directory.native()) + kCut);
  }
  const std::pair<const char*, const ChildStream*> streams[] = {
      {"the standard input's file ", &options.input},
      {"the standard output's file ", &options.output},
      {"the standard error's file ", &options.error}};
  for (const auto& [what, stream] : streams) {
    if (stream->kind == Kind::kFile && HoldsNul(stream->path.native())) {
      return refuse(what + Shown(stream->path.native()) + kCut);
    }
  }
  // Generic, since the arguments may be UTF-8 or UTF-16 strings. Arguments are numbered from 1 in
  // the error line, the program not counted.
  const auto check_arguments = [&](const auto& arguments) {
    for (size_t i = 0; i < arguments.size(); ++i) {
      if (HoldsNul(arguments[i])) {
        return refuse("argument " + std::to_string(i + 1) + " \"" +
                      Shown(arguments[i]) + "\"" + kCut);
      }
    }
    return true;
  };
#ifdef _WIN32
  const bool arguments_fit = options.utf16_arguments
                                 ? check_arguments(*options.utf16_arguments)
                                 : check_arguments(options.arguments);
#else
  const bool arguments_fit = check_arguments(options.arguments);
#endif
  if (!arguments_fit) return false;
  if (options.environment) {
    const std::vector<std::string>& entries = *options.environment;
    for (size_t i = 0; i < entries.size(); ++i) {
      const std::string number = std::to_string(i + 1);
      if (entries[i].empty()) {
        return refuse("environment entry " + number +
                      " is empty, not NAME=value");
      }
      if (HoldsNul(entries[i])) {
        return refuse("environment entry " + number + " \"" +
                      Shown(entries[i]) + "\"" + kCut);
      }
    }
  }
  return true;
}

std::optional<int64_t> Process::Wait(std::chrono::milliseconds limit) {
  // The limit is capped before it is added, so that a huge one cannot overflow the deadline. The
  // steady clock keeps changes of the system time out of the wait.
  const auto deadline =
      std::chrono::steady_clock::now() +
      std::min<std::chrono::milliseconds>(limit, kLongestWait);
  for (;;) {
    // Looking at the child before the time means that a limit of zero still checks once, and that
    // a child which ended during the last block is reported rather than timed out.
    if (Reap(false)) return exit_code_;
    // Rounded up: with 0.4 ms left, rounding down would give 0 and end the wait too early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    WaitForEnd(left);
  }
}

bool RunToEnd(const ProcessOptions& options, std::chrono::milliseconds limit,
              std::string* error) {
  std::unique_ptr<Process> child = Process::Start(options, error);
  if (!child) return false;
  const std::string name = options.program.filename().string();
  if (!child->Wait(limit)) {
    child->Kill();
    *error = name + " did not end in time and was killed";
    return false;
  }
  // A child ended by a signal has the code -1 on POSIX and so fails here too.
  if (child->exit_code() != 0) {
    *error = name + " failed: " + child->DescribeEnd();
    return false;
  }
  return true;
}

}  // namespace base
