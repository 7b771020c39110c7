/*
 * Chains Start, Wait and Kill into one blocking call that gives plain success or one error line.
 */
#include "stand_in/peer/child_process.h"

namespace stand_in {

bool RunToEnd(const std::vector<std::string>& argv, Deadline deadline,
              std::string* error) {
  std::unique_ptr<ChildProcess> child = ChildProcess::Start(argv, error);
  if (!child) return false;
  if (!child->Wait(deadline)) {
    child->Kill();
    *error = argv[0] + " did not end in time and was killed";
    return false;
  }
  // A child killed by a signal has exit code -1 and so fails here too.
  if (child->exit_code() != 0) {
    *error = argv[0] + " failed: " + child->DescribeEnd();
    return false;
  }
  return true;
}

}  // namespace stand_in
