/*
 * Plays the engine's side of the messenger in memory. A callback stored by channel name is looked
 * up by Deliver and run on the delivering thread, and whatever the client sends back is appended
 * to the responses a test reads as a copy. Two locks are at work: the recursive one clients hold
 * across several calls, and state_lock, held briefly around the record's fields. Code needing both
 * takes the recursive one first.
 */
#include "engine_client/testing/fake_engine_messenger.h"

namespace {

// Response handles are addresses the fake never reads.
const FlutterDesktopMessageResponseHandle* HandleFor(int id) {
  return reinterpret_cast<const FlutterDesktopMessageResponseHandle*>(
      static_cast<uintptr_t>(id));
}

}  // namespace

extern "C" {

bool FlutterDesktopMessengerSend(FlutterDesktopMessengerRef, const char*,
                                 const uint8_t*, size_t) {
  return true;
}

bool FlutterDesktopMessengerSendWithReply(FlutterDesktopMessengerRef,
                                          const char*, const uint8_t*, size_t,
                                          FlutterDesktopBinaryReply, void*) {
  // Reports failure, and the reply callback is never run.
  return false;
}

void FlutterDesktopMessengerSetCallback(FlutterDesktopMessengerRef messenger,
                                        const char* channel,
                                        FlutterDesktopMessageCallback callback,
                                        void* user_data) {
  std::lock_guard<std::mutex> hold(messenger->state_lock);
  if (callback == nullptr) {
    messenger->callbacks.erase(channel);
  } else {
    // A second registration for a channel replaces the first.
    messenger->callbacks[channel] = {callback, user_data};
  }
}

void FlutterDesktopMessengerSendResponse(
    FlutterDesktopMessengerRef messenger,
    const FlutterDesktopMessageResponseHandle*, const uint8_t* data,
    size_t data_length) {
  std::unique_lock<std::mutex> hold(messenger->state_lock);
  if (messenger->hold_response_until_checks > 0) {
    // Waiting releases state_lock, so another thread can get into IsAvailable and raise the count.
    // With a target of 2 and one check made, this sleeps until the second check or until
    // hold_limit passes; either way the response is then recorded.
    messenger->changed.wait_for(hold, messenger->hold_limit, [messenger] {
      return messenger->availability_checks >=
             messenger->hold_response_until_checks;
    });
  }
  // Null data is recorded as an empty response, whatever its length.
  messenger->responses.emplace_back(data, data + (data ? data_length : 0));
}

FlutterDesktopMessengerRef FlutterDesktopMessengerAddRef(
    FlutterDesktopMessengerRef messenger) {
  std::lock_guard<std::mutex> hold(messenger->state_lock);
  ++messenger->references;
  return messenger;
}

void FlutterDesktopMessengerRelease(FlutterDesktopMessengerRef messenger) {
  bool last;
  {
    std::lock_guard<std::mutex> hold(messenger->state_lock);
    // Decided under the lock but deleted after the guard is gone, because the mutex is part of the
    // record.
    last = --messenger->references == 0;
  }
  if (last) delete messenger;
}

FlutterDesktopMessengerRef FlutterDesktopMessengerLock(
    FlutterDesktopMessengerRef messenger) {
  messenger->lock.lock();
  return messenger;
}

void FlutterDesktopMessengerUnlock(FlutterDesktopMessengerRef messenger) {
  messenger->lock.unlock();
}

bool FlutterDesktopMessengerIsAvailable(FlutterDesktopMessengerRef messenger) {
  std::lock_guard<std::mutex> hold(messenger->state_lock);
  ++messenger->availability_checks;
  messenger->changed.notify_all();
  return messenger->available;
}

}  // extern "C"

namespace test {

bool FakeEngineMessenger::Deliver(const std::string& channel,
                                  const std::vector<uint8_t>& bytes) {
  FlutterDesktopMessenger::Registration registration;
  {
    std::lock_guard<std::mutex> hold(messenger_->state_lock);
    auto found = messenger_->callbacks.find(channel);
    if (found == messenger_->callbacks.end()) return false;
    // Copied so that the callback runs without state_lock, which is not recursive: a handler that
    // responds or re-registers would otherwise deadlock.
    registration = found->second;
  }
  FlutterDesktopMessage message = {};
  message.struct_size = sizeof(message);
  message.channel = channel.c_str();
  message.message = bytes.data();
  message.message_size = bytes.size();
  message.response_handle = HandleFor(next_handle_++);
  registration.callback(messenger_, &message, registration.user_data);
  return true;
}

void FakeEngineMessenger::EndEngine() {
  // Waits for a responder on another thread to unlock, so availability cannot change between its
  // check and its send.
  std::lock_guard<std::recursive_mutex> engine(messenger_->lock);
  std::lock_guard<std::mutex> hold(messenger_->state_lock);
  messenger_->available = false;
}

std::vector<std::vector<uint8_t>> FakeEngineMessenger::responses() const {
  std::lock_guard<std::mutex> hold(messenger_->state_lock);
  return messenger_->responses;
}

bool FakeEngineMessenger::HasCallback(const std::string& channel) const {
  std::lock_guard<std::mutex> hold(messenger_->state_lock);
  return messenger_->callbacks.count(channel) != 0;
}

}  // namespace test
