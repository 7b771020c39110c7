// Test support for the native tree: the engine's messenger functions of
// engine_client/flutter_windows.h implemented over one in-process record, so
// that the binary messenger can be built and tested under the sanitizers
// without the engine.
//
//   FakeEngineMessenger engine;
//   BinaryMessengerImpl messenger(engine.handle());
//   messenger.SetMessageHandler("c", ...);
//   engine.Deliver("c", bytes);          // runs the handler on this thread
//   engine.responses();                  // what reached the engine
//
// The record is reference counted like the engine's: it lives while the fake
// or any reply holds it. The lock is a real mutex, so replies may come from
// other threads.

#ifndef ENGINE_CLIENT_TESTING_FAKE_ENGINE_MESSENGER_H_
#define ENGINE_CLIENT_TESTING_FAKE_ENGINE_MESSENGER_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine_client/flutter_windows.h"

// The engine's messenger record, as the fake keeps it.
struct FlutterDesktopMessenger {
  std::recursive_mutex lock;
  // Guards everything below.
  std::mutex state_lock;
  std::condition_variable changed;
  int references = 1;
  bool available = true;
  struct Registration {
    FlutterDesktopMessageCallback callback;
    void* user_data;
  };
  std::map<std::string, Registration> callbacks;
  std::vector<std::vector<uint8_t>> responses;
  int availability_checks = 0;
  // When set, SendResponse waits (at most this long) until availability has
  // been checked this many times, so that a test can tell whether a second
  // responder got past the lock while the first one was still sending.
  int hold_response_until_checks = 0;
  std::chrono::milliseconds hold_limit{0};
};

namespace test {

class FakeEngineMessenger {
 public:
  FakeEngineMessenger() : messenger_(new FlutterDesktopMessenger) {}
  ~FakeEngineMessenger() { FlutterDesktopMessengerRelease(messenger_); }

  FakeEngineMessenger(const FakeEngineMessenger&) = delete;
  FakeEngineMessenger& operator=(const FakeEngineMessenger&) = delete;

  FlutterDesktopMessengerRef handle() const { return messenger_; }

  // Runs the channel's callback with a message whose response handle is
  // fresh. False when no callback is registered.
  bool Deliver(const std::string& channel, const std::vector<uint8_t>& bytes);

  // The engine stops taking responses (it is shutting down).
  void EndEngine();

  std::vector<std::vector<uint8_t>> responses() const;
  bool HasCallback(const std::string& channel) const;

 private:
  FlutterDesktopMessengerRef const messenger_;
  int next_handle_ = 1;
};

}  // namespace test

#endif  // ENGINE_CLIENT_TESTING_FAKE_ENGINE_MESSENGER_H_
