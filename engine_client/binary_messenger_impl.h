// The binary messenger over the engine's messenger functions.

#ifndef ENGINE_CLIENT_BINARY_MESSENGER_IMPL_H_
#define ENGINE_CLIENT_BINARY_MESSENGER_IMPL_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "engine_client/binary_messenger.h"
#include "engine_client/flutter_windows.h"

namespace flutter {

// Sends on and serves channels through one engine messenger, which it does
// not own. The engine is given the address of each stored handler, so the
// handler table is a node-based map: a handler keeps its address while it is
// registered, and replacing it reuses the node.
//
// A received message's reply holds a reference to the engine's messenger and
// may be called from any thread, also after the engine is gone (it then does
// nothing). All copies of one reply share one response: the first call sends
// it, every later call through any copy prints
// "Error: Response can be set only once. Ignoring duplicate response.".
//
// Threading: Send and SetMessageHandler on the platform thread; handlers run
// there. REQUIRES: a handler does not replace or clear its own channel while
// it runs (that destroys the running handler). Destroy the messenger only
// while or after its engine is destroyed: the table is freed without telling
// the engine.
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
  std::map<std::string, ByteHandler> handlers_;
};

}  // namespace flutter

#endif  // ENGINE_CLIENT_BINARY_MESSENGER_IMPL_H_
