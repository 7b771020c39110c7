// Test helpers of the Windows tree: running the calling thread's message loop
// while a test waits, as the host's loop would, for the engine's platform
// thread and the windows under test.
//
//   ASSERT_TRUE(test::PumpUntil([&] { return seen.size() == 2; }));

#ifndef TESTING_MESSAGE_PUMP_H_
#define TESTING_MESSAGE_PUMP_H_

#include <windows.h>

#include <chrono>
#include <functional>

namespace test {

// Dispatches every message queued for the calling thread. False when a quit
// message came, which is posted again for the caller.
inline bool PumpQueued() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return false;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return true;
}

// Runs the calling thread's message loop until `done` (asked before each
// wait) holds, or `timeout` passes, or a quit message comes. Whether `done`
// held.
inline bool PumpUntil(
    const std::function<bool()>& done,
    std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
  const ULONGLONG deadline =
      GetTickCount64() + static_cast<ULONGLONG>(timeout.count());
  for (;;) {
    if (done()) return true;
    if (!PumpQueued()) return false;
    if (done()) return true;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(deadline - now),
                                QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
}

}  // namespace test

#endif  // TESTING_MESSAGE_PUMP_H_
