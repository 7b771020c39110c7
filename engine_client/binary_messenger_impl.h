// The binary messenger over the engine's messenger functions.

#ifndef ENGINE_CLIENT_BINARY_MESSENGER_IMPL_H_
#define ENGINE_CLIENT_BINARY_MESSENGER_IMPL_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine_client/binary_messenger.h"
#include "engine_client/flutter_windows.h"

namespace flutter {

// Sends on and serves channels through one engine messenger, which it does
// not own. The engine is given the address of each table entry, so the
// handler table is a node-based map: an entry keeps its address while its
// channel is registered, and replacing a handler reuses the node. Each entry
// shares the ownership of its handler with every dispatch of a message to it,
// so a handler that replaces or clears its own channel, or ends the registrar
// or engine that owns this messenger, runs to its end.
//
// A received message's reply holds a reference to the engine's messenger and
// may be called from any thread, also after the engine is gone (it then does
// nothing). All copies of one reply share one response: the first call sends
// it, every later call through any copy prints
// "Error: Response can be set only once. Ignoring duplicate response.".
//
// Threading: Send and SetMessageHandler on the platform thread; handlers run
// there. Destroy the messenger only while or after its engine is destroyed:
// the table is freed without telling the engine.
class BinaryMessengerImpl : public BinaryMessenger {
 public:
  explicit BinaryMessengerImpl(FlutterDesktopMessengerRef core_messenger);
  ~BinaryMessengerImpl() override;

  BinaryMessengerImpl(const BinaryMessengerImpl&) = delete;
  BinaryMessengerImpl& operator=(const BinaryMessengerImpl&) = delete;

  // With a reply, the reply is called at most once, on the platform thread,
  // when the Dart side answers; if the engine refuses the message the reply is
  // destroyed at once without being called.
  void Send(const std::string& channel, const uint8_t* message,
            size_t message_size, ByteReply reply = nullptr) const override;

  // The engine is told in every case, also when clearing a channel that had no
  // handler.
  void SetMessageHandler(const std::string& channel,
                         ByteHandler handler) override;

 private:
  FlutterDesktopMessengerRef const messenger_;
  std::map<std::string, std::shared_ptr<const ByteHandler>> handlers_;
};

}  // namespace flutter

#endif  // ENGINE_CLIENT_BINARY_MESSENGER_IMPL_H_
