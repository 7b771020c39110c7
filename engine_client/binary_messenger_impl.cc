#include "engine_client/binary_messenger_impl.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "base/boundary.h"

namespace flutter {
namespace {

// The engine's messenger record, kept alive by one engine reference.
using SharedMessenger = std::shared_ptr<FlutterDesktopMessenger>;

SharedMessenger ShareMessenger(FlutterDesktopMessengerRef messenger) {
  return SharedMessenger(FlutterDesktopMessengerAddRef(messenger),
                         &FlutterDesktopMessengerRelease);
}

// Response state of one received message, shared by every copy of its reply.
struct ResponseState {
  SharedMessenger messenger;
  // Cleared once a response is sent. Guarded by the engine's messenger lock.
  const FlutterDesktopMessageResponseHandle* handle;
};

// Holds the engine's messenger lock for a scope, when the lock was granted.
class ScopedMessengerLock {
 public:
  explicit ScopedMessengerLock(FlutterDesktopMessengerRef messenger)
      : locked_(FlutterDesktopMessengerLock(messenger)) {}
  ~ScopedMessengerLock() {
    if (locked_ != nullptr) FlutterDesktopMessengerUnlock(locked_);
  }

  ScopedMessengerLock(const ScopedMessengerLock&) = delete;
  ScopedMessengerLock& operator=(const ScopedMessengerLock&) = delete;

 private:
  FlutterDesktopMessengerRef const locked_;
};

void Respond(ResponseState& state, const uint8_t* reply, size_t reply_size) {
  FlutterDesktopMessengerRef messenger = state.messenger.get();
  ScopedMessengerLock lock(messenger);
  if (!FlutterDesktopMessengerIsAvailable(messenger)) return;
  if (state.handle == nullptr) {
    std::fputs(
        "Error: Response can be set only once. Ignoring duplicate response.\n",
        stderr);
    return;
  }
  FlutterDesktopMessengerSendResponse(messenger, state.handle, reply,
                                      reply_size);
  state.handle = nullptr;
}

// Engine callback for an incoming message; `user_data` is the table entry
// of the channel, whose handler this call shares until it returns.
void ForwardMessage(FlutterDesktopMessengerRef messenger,
                    const FlutterDesktopMessage* message, void* user_data) {
  if (message == nullptr || user_data == nullptr) return;
  try {
    auto state = std::make_shared<ResponseState>(
        ResponseState{ShareMessenger(messenger), message->response_handle});
    ByteReply reply = [state = std::move(state)](const uint8_t* bytes,
                                                 size_t size) {
      Respond(*state, bytes, size);
    };
    const std::shared_ptr<const ByteHandler> handler =
        *static_cast<const std::shared_ptr<const ByteHandler>*>(user_data);
    (*handler)(message->message, message->message_size, reply);
  } catch (...) {
    if (message->channel != nullptr) {
      base::PrintCaughtException("Message handler on channel %s",
                                 message->channel);
    } else {
      base::PrintCaughtException("Message handler");
    }
  }
}

// Engine callback for the answer to a sent message; `user_data` is the heap
// copy of the sender's reply, freed here.
void DeliverReply(const uint8_t* data, size_t data_size, void* user_data) {
  std::unique_ptr<ByteReply> reply(static_cast<ByteReply*>(user_data));
  if (!reply) return;
  base::GuardedRun([&] { (*reply)(data, data_size); }, "Message reply");
}

}  // namespace

BinaryMessengerImpl::BinaryMessengerImpl(
    FlutterDesktopMessengerRef core_messenger)
    : messenger_(core_messenger) {}

BinaryMessengerImpl::~BinaryMessengerImpl() = default;

void BinaryMessengerImpl::Send(const std::string& channel,
                               const uint8_t* message, size_t message_size,
                               ByteReply reply) const {
  if (!reply) {
    FlutterDesktopMessengerSend(messenger_, channel.c_str(), message,
                                message_size);
    return;
  }
  auto captured = std::make_unique<ByteReply>(std::move(reply));
  if (FlutterDesktopMessengerSendWithReply(messenger_, channel.c_str(), message,
                                           message_size, &DeliverReply,
                                           captured.get())) {
    // Owned by the engine's pending reply from now on.
    captured.release();
  }
}

void BinaryMessengerImpl::SetMessageHandler(const std::string& channel,
                                            ByteHandler handler) {
  if (!handler) {
    handlers_.erase(channel);
    FlutterDesktopMessengerSetCallback(messenger_, channel.c_str(), nullptr,
                                       nullptr);
    return;
  }
  std::shared_ptr<const ByteHandler>& stored = handlers_[channel];
  stored = std::make_shared<const ByteHandler>(std::move(handler));
  FlutterDesktopMessengerSetCallback(messenger_, channel.c_str(),
                                     &ForwardMessage, &stored);
}

}  // namespace flutter
