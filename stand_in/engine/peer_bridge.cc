#include "stand_in/engine/peer_bridge.h"

#include <type_traits>
#include <utility>
#include <variant>

#include "stand_in/engine/stand_in_engine.h"

namespace stand_in {
namespace {

// The op of a command and its id (if it has one), to name it in errors.
std::string Describe(const PeerCommand& command) {
  return std::visit(
      [](const auto& c) -> std::string {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, PeerSend>) {
          return "send " + std::to_string(c.id);
        } else if constexpr (std::is_same_v<T, PeerReply>) {
          return "reply " + std::to_string(c.id);
        } else if constexpr (std::is_same_v<T, PeerInfoRequest>) {
          return "info " + std::to_string(c.id);
        } else if constexpr (std::is_same_v<T, PeerWindowMessage>) {
          return "window_message " + std::to_string(c.id);
        } else {
          return "close";
        }
      },
      command);
}

constexpr char kEnding[] = "the engine is ending";
constexpr char kNoWindow[] = "no top-level window holds the view";

}  // namespace

std::unique_ptr<PeerBridge> PeerBridge::Connect(const PeerAddress& address,
                                                const EngineHello& hello,
                                                StandInEngine* engine,
                                                std::string* error) {
  std::unique_ptr<PeerConnection> connection =
      PeerConnection::Connect(address.host, address.port, error);
  if (!connection) return nullptr;
  std::unique_ptr<PeerBridge> bridge(
      new PeerBridge(std::move(connection), engine));
  bridge->Write(hello);
  PeerBridge* const reader = bridge.get();
  bridge->connection_->StartReading(
      [reader](std::string_view line) { reader->OnLine(line); });
  return bridge;
}

void PeerBridge::WriteError(const PeerCommand& command,
                            std::string_view problem) {
  Write(EngineError{Describe(command) + ": " + std::string(problem)});
}

void PeerBridge::OnLine(std::string_view line) {
  PeerCommand command;
  std::string error;
  if (!ReadPeerCommand(line, &command, &error)) {
    Write(EngineError{std::move(error)});
    return;
  }
  if (auto* send = std::get_if<PeerSend>(&command)) {
    if (!engine_->DeliverFromDart(send->id, std::move(send->channel),
                                  std::move(send->bytes))) {
      WriteError(command, kEnding);
    }
    return;
  }
  if (auto* reply = std::get_if<PeerReply>(&command)) {
    if (!engine_->ReplyFromDart(reply->id, std::move(reply->bytes))) {
      WriteError(command, "no host message awaits a reply under this id");
    }
    return;
  }
  const std::string description = Describe(command);
  if (!engine_->dispatcher().Post(
          [this, command = std::move(command)] { Run(command); })) {
    Write(EngineError{description + ": " + kEnding});
  }
}

void PeerBridge::Run(const PeerCommand& command) {
  if (engine_->ending()) {
    WriteError(command, kEnding);
    return;
  }
  if (const auto* info = std::get_if<PeerInfoRequest>(&command)) {
    Write(EngineInfo{info->id, engine_->CollectState()});
  } else if (const auto* message = std::get_if<PeerWindowMessage>(&command)) {
    RunWindowMessage(*message);
  } else if (std::holds_alternative<PeerClose>(command)) {
    if (!engine_->CloseTopLevelWindow()) WriteError(command, kNoWindow);
  }
}

void PeerBridge::RunWindowMessage(const PeerWindowMessage& message) {
  int64_t result = 0;
  bool consumed = false;
  switch (engine_->SendTopLevelMessage(message.msg, message.wparam,
                                       message.lparam, message.consume,
                                       message.result, &result, &consumed)) {
    case StandInEngine::SendOutcome::kSent:
      Write(EngineWindowMessage{message.id, result, consumed});
      return;
    case StandInEngine::SendOutcome::kNoWindow:
      WriteError(message, kNoWindow);
      return;
    case StandInEngine::SendOutcome::kEngineEnded:
      // The message ended the engine, and this bridge with it.
      return;
  }
}

}  // namespace stand_in
