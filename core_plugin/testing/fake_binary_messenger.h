// A BinaryMessenger for tests that keeps the installed handlers and lets the
// test deliver request bytes and collect every reply. Single-threaded.

#ifndef CORE_PLUGIN_TESTING_FAKE_BINARY_MESSENGER_H_
#define CORE_PLUGIN_TESTING_FAKE_BINARY_MESSENGER_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine_client/binary_messenger.h"

namespace test {

class FakeBinaryMessenger : public flutter::BinaryMessenger {
 public:
  // The replies to one delivered message, in call order. An empty answer
  // (absent pointer) is recorded as an empty vector.
  struct Replies {
    std::vector<std::vector<uint8_t>> answers;
  };

  void Send(const std::string&, const uint8_t*, size_t,
            flutter::ByteReply) const override {}

  void SetMessageHandler(const std::string& channel,
                         flutter::ByteHandler handler) override {
    set_handler_order_.push_back(channel);
    if (handler) {
      handlers_[channel] = std::move(handler);
    } else {
      handlers_.erase(channel);
    }
  }

  bool HasHandler(const std::string& channel) const {
    return handlers_.count(channel) != 0;
  }
  const std::map<std::string, flutter::ByteHandler>& handlers() const {
    return handlers_;
  }
  // Every channel passed to SetMessageHandler, in call order, also for
  // clearing calls.
  const std::vector<std::string>& set_handler_order() const {
    return set_handler_order_;
  }

  // Delivers `message` on `channel` and returns the replies made before the
  // handler returned, plus those made later through the kept reply (the
  // returned object stays valid while replies keep arriving). Null when no
  // handler is installed.
  std::shared_ptr<Replies> Deliver(const std::string& channel,
                                   const std::vector<uint8_t>& message) {
    return Deliver(channel, message.data(), message.size());
  }
  std::shared_ptr<Replies> Deliver(const std::string& channel,
                                   const uint8_t* message, size_t size) {
    auto found = handlers_.find(channel);
    if (found == handlers_.end()) return nullptr;
    auto replies = std::make_shared<Replies>();
    flutter::ByteReply reply = [replies](const uint8_t* bytes, size_t count) {
      replies->answers.emplace_back(bytes, bytes + (bytes ? count : 0));
    };
    // Copied so that a handler that replaces itself stays alive for the call.
    const flutter::ByteHandler handler = found->second;
    handler(message, size, reply);
    return replies;
  }

 private:
  std::map<std::string, flutter::ByteHandler> handlers_;
  std::vector<std::string> set_handler_order_;
};

}  // namespace test

#endif  // CORE_PLUGIN_TESTING_FAKE_BINARY_MESSENGER_H_
