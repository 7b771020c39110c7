// Sends raw bytes on named channels and dispatches incoming raw bytes to one
// handler per channel name.

#ifndef ENGINE_CLIENT_BINARY_MESSENGER_H_
#define ENGINE_CLIENT_BINARY_MESSENGER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace flutter {

// Receives the response to a sent message, or sends the response to a
// received one. The reply of a received message answers it once; it may be
// called at once, later, from any thread, or never.
using ByteReply = std::function<void(const uint8_t* reply, size_t reply_size)>;

// Handles one incoming message on a channel.
using ByteHandler = std::function<void(
    const uint8_t* message, size_t message_size, const ByteReply& reply)>;

// REQUIRES: Send and SetMessageHandler are called on the platform thread.
class BinaryMessenger {
 public:
  virtual ~BinaryMessenger() = default;

  // Sends `message` on `channel`. An empty `reply` means no answer is wanted.
  virtual void Send(const std::string& channel, const uint8_t* message,
                    size_t message_size, ByteReply reply = nullptr) const = 0;

  // Installs `handler` for `channel`, replacing any previous one; an empty
  // handler clears the channel.
  virtual void SetMessageHandler(const std::string& channel,
                                 ByteHandler handler) = 0;
};

}  // namespace flutter

#endif  // ENGINE_CLIENT_BINARY_MESSENGER_H_
