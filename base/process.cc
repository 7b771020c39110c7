#include "base/process.h"

#include <algorithm>

namespace base {

bool Process::StreamsFit(const ProcessOptions& options, const std::string& name,
                         std::string* error) {
  using Kind = ChildStream::Kind;
  if (options.input.kind == Kind::kPipe ||
      options.input.kind == Kind::kChildOutput ||
      options.output.kind == Kind::kChildOutput ||
      options.error.kind == Kind::kPipe) {
    *error = "cannot start " + name + ": a stream cannot go there";
    return false;
  }
  return true;
}

std::optional<int64_t> Process::Wait(std::chrono::milliseconds limit) {
  const auto deadline =
      std::chrono::steady_clock::now() +
      std::min<std::chrono::milliseconds>(limit, kLongestWait);
  for (;;) {
    if (Reap(false)) return exit_code_;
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
  if (child->exit_code() != 0) {
    *error = name + " failed: " + child->DescribeEnd();
    return false;
  }
  return true;
}

}  // namespace base
