// One stand-in plugin library. Compiled once per plugin with
// VELMO_STAND_IN_PLUGIN defined as the plugin's registrar name (an
// identifier, such as AgoraRtcEnginePlugin); the library then exports exactly
// <registrar name>RegisterWithRegistrar.
//
// Registration installs a handler on the channel
// "velmo.stand_in/<registrar name>" of the registrar's messenger; the handler
// answers every message with the registrar name as a standard-format string.
// The plugin keeps no state: the handler lives as long as the engine's
// messenger. Platform thread only.
//
// The library carries no C runtime start-up of its own (it is linked without
// the default libraries; see CMakeLists.txt): its entry point does nothing,
// and the one line it may print goes through the process's shared C runtime
// (msvcrt.dll). It has no static constructors, no thread-local storage and no
// data imports, so there is nothing such a start-up would have to do, and
// loading it costs the loader as little as a library can.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "engine_client/flutter_windows.h"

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

constexpr size_t kNameSize = sizeof(kRegistrarName) - 1;
// Sizes below 254 take one byte in the standard format.
static_assert(kNameSize < 254, "registrar name too long for a one-byte size");

constexpr uint8_t kStringTag = 7;

// The standard-format string: tag, one-byte size, the name's bytes.
struct EncodedName {
  uint8_t bytes[2 + kNameSize];
};

constexpr EncodedName EncodeName() {
  EncodedName encoded = {};
  encoded.bytes[0] = kStringTag;
  encoded.bytes[1] = static_cast<uint8_t>(kNameSize);
  for (size_t i = 0; i < kNameSize; ++i) {
    encoded.bytes[2 + i] = static_cast<uint8_t>(kRegistrarName[i]);
  }
  return encoded;
}

constexpr EncodedName kReply = EncodeName();

constexpr char kNoRegistrarLine[] = VELMO_STAND_IN_TEXT(
    VELMO_STAND_IN_PLUGIN) ": no plugin registrar; the plugin is not set up.\n";

void OnMessage(FlutterDesktopMessengerRef messenger,
               const FlutterDesktopMessage* message, void* /*user_data*/) {
  if (message == nullptr || message->response_handle == nullptr) return;
  FlutterDesktopMessengerSendResponse(messenger, message->response_handle,
                                      kReply.bytes, sizeof(kReply.bytes));
}

}  // namespace

extern "C" __declspec(dllexport) void VELMO_STAND_IN_JOIN(
    VELMO_STAND_IN_PLUGIN,
    RegisterWithRegistrar)(FlutterDesktopPluginRegistrarRef registrar) {
  if (registrar == nullptr) {
    std::fputs(kNoRegistrarLine, stderr);
    return;
  }
  FlutterDesktopMessengerRef messenger =
      FlutterDesktopPluginRegistrarGetMessenger(registrar);
  FlutterDesktopMessengerSetCallback(messenger, kChannel, &OnMessage, nullptr);
}

// The library's entry point (named by the link): nothing to set up or tear
// down.
extern "C" BOOL WINAPI VelmoStandInPluginEntry(HINSTANCE /*module*/,
                                               DWORD /*reason*/,
                                               LPVOID /*reserved*/) {
  return TRUE;
}
