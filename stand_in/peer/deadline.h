// Deadlines of the peer's waits: every wait ends by a point of the steady
// clock.

#ifndef STAND_IN_PEER_DEADLINE_H_
#define STAND_IN_PEER_DEADLINE_H_

#include <chrono>
#include <climits>

namespace stand_in {

using Deadline = std::chrono::steady_clock::time_point;

// Milliseconds left until `deadline` for a system wait: 0 once it has passed,
// rounded up so that a wait never ends early, at most INT_MAX.
inline int MillisecondsLeft(Deadline deadline) {
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  const auto millis =
      std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return millis > INT_MAX ? INT_MAX : static_cast<int>(millis);
}

// The same as a duration, for base::Process::Wait.
inline std::chrono::milliseconds TimeLeft(Deadline deadline) {
  return std::chrono::milliseconds(MillisecondsLeft(deadline));
}

}  // namespace stand_in

#endif  // STAND_IN_PEER_DEADLINE_H_
