// One stand-in plugin library. Compiled once per plugin with
// VELMO_STAND_IN_PLUGIN defined as the plugin's registrar name (an
// identifier, such as AgoraRtcEnginePlugin); the library then exports exactly
// <registrar name>RegisterWithRegistrar.
//
// Registration installs a handler on the channel
// "velmo.stand_in/<registrar name>" of the registrar's messenger; the handler
// answers every message, as a standard-format string, with the name of the
// registrar the plugin was given (which the stand-in engine tells). Given its
// own registrar, as the host's plugin table should hand it, a plugin answers
// with its own registrar name; given another plugin's, it says whose.
//
// The answers, one per registrar name seen, live as long as the library's
// process. Registration runs on the platform thread; the answers are kept
// under a lock, as engines of one process may run on different threads.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine_client/flutter_windows.h"
#include "stand_in/engine/stand_in_control.h"

#ifndef VELMO_STAND_IN_PLUGIN
#error "VELMO_STAND_IN_PLUGIN must name the plugin's registrar"
#endif

#define VELMO_STAND_IN_TEXT_(name) #name
#define VELMO_STAND_IN_TEXT(name) VELMO_STAND_IN_TEXT_(name)
#define VELMO_STAND_IN_JOIN_(a, b) a##b
#define VELMO_STAND_IN_JOIN(a, b) VELMO_STAND_IN_JOIN_(a, b)

namespace {

constexpr char kRegistrarName[] = VELMO_STAND_IN_TEXT(VELMO_STAND_IN_PLUGIN);
constexpr char kChannel[] =
    "velmo.stand_in/" VELMO_STAND_IN_TEXT(VELMO_STAND_IN_PLUGIN);

using Bytes = std::vector<uint8_t>;

// `text` as a standard-format string: tag 7, its size in one, three or five
// bytes, its bytes.
Bytes EncodeString(const std::string& text) {
  Bytes bytes = {7};
  const size_t size = text.size();
  if (size < 254) {
    bytes.push_back(static_cast<uint8_t>(size));
  } else if (size <= 0xFFFF) {
    bytes.insert(bytes.end(), {254, static_cast<uint8_t>(size),
                               static_cast<uint8_t>(size >> 8)});
  } else {
    bytes.insert(
        bytes.end(),
        {255, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
         static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)});
  }
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

// The answer naming the registrar `name`; the same object for every call with
// that name.
const Bytes& AnswerFor(const std::string& name) {
  static std::mutex* const mutex = new std::mutex();
  static auto* const answers = new std::map<std::string, Bytes>();
  std::lock_guard<std::mutex> lock(*mutex);
  auto found = answers->find(name);
  if (found == answers->end()) {
    found = answers->emplace(name, EncodeString(name)).first;
  }
  return found->second;
}

void OnMessage(FlutterDesktopMessengerRef messenger,
               const FlutterDesktopMessage* message, void* user_data) {
  if (message == nullptr || message->response_handle == nullptr) return;
  const Bytes& answer = *static_cast<const Bytes*>(user_data);
  FlutterDesktopMessengerSendResponse(messenger, message->response_handle,
                                      answer.data(), answer.size());
}

}  // namespace

extern "C" __declspec(dllexport) void VELMO_STAND_IN_JOIN(
    VELMO_STAND_IN_PLUGIN,
    RegisterWithRegistrar)(FlutterDesktopPluginRegistrarRef registrar) {
  if (registrar == nullptr) {
    std::fprintf(stderr, "%s: no plugin registrar; the plugin is not set up.\n",
                 kRegistrarName);
    return;
  }
  const char* given = StandInRegistrarGetPluginName(registrar);
  if (given == nullptr) {
    std::fprintf(stderr,
                 "%s: the engine names no plugin for the registrar; the "
                 "plugin is not set up.\n",
                 kRegistrarName);
    return;
  }
  const Bytes& answer = AnswerFor(given);
  FlutterDesktopMessengerRef messenger =
      FlutterDesktopPluginRegistrarGetMessenger(registrar);
  FlutterDesktopMessengerSetCallback(messenger, kChannel, &OnMessage,
                                     const_cast<Bytes*>(&answer));
}
