#include "base/process.h"

namespace base {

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
