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
//
// The library carries no C runtime start-up of its own (it is linked without
// the default libraries; see CMakeLists.txt): its entry point does nothing,
// memory comes from the process heap, and the lines it may print go through
// the process's shared C runtime (msvcrt.dll). It has no static constructors,
// no thread-local storage and no data imports, so there is nothing such a
// start-up would have to do, and loading it costs the loader as little as a
// library can.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine_client/flutter_windows.h"
#include "stand_in/engine/stand_in_control.h"

#ifndef VELMO_STAND_IN_PLUGIN
#error "VELMO_STAND_IN_PLUGIN must name the plugin's registrar"
#endif

#define VELMO_STAND_IN_TEXT_(name) #name
#define VELMO_STAND_IN_TEXT(name) VELMO_STAND_IN_TEXT_(name)
#define VELMO_STAND_IN_JOIN_(a, b) a##b
#define VELMO_STAND_IN_JOIN(a, b) VELMO_STAND_IN_JOIN_(a, b)
// A line the library prints: "<registrar name>: <text>\n".
#define VELMO_STAND_IN_LINE(text) \
  VELMO_STAND_IN_TEXT(VELMO_STAND_IN_PLUGIN) ": " text "\n"

namespace {

constexpr char kChannel[] =
    "velmo.stand_in/" VELMO_STAND_IN_TEXT(VELMO_STAND_IN_PLUGIN);

// The answer for one registrar name: the name, then the standard-format
// string holding it (tag 7, its size in one, three or five bytes, its bytes).
// Records are never freed; there is one per name seen.
struct Answer {
  const Answer* next;
  size_t name_size;
  size_t size;  // of the encoded string
  // Followed by the name's bytes, then the encoded string.
  const char* name() const { return reinterpret_cast<const char*>(this + 1); }
  const uint8_t* bytes() const {
    return reinterpret_cast<const uint8_t*>(name()) + name_size;
  }
};

SRWLOCK answers_lock = SRWLOCK_INIT;
const Answer* answers = nullptr;  // guarded by answers_lock

// A new record for `name`, or null when the heap has no room.
Answer* MakeAnswer(const char* name, size_t name_size) {
  if (name_size > 0xFFFFFFFF) return nullptr;
  const uint32_t n = static_cast<uint32_t>(name_size);
  uint8_t header[6] = {7};
  size_t header_size;
  if (n < 254) {
    header[1] = static_cast<uint8_t>(n);
    header_size = 2;
  } else if (n <= 0xFFFF) {
    header[1] = 254;
    header[2] = static_cast<uint8_t>(n);
    header[3] = static_cast<uint8_t>(n >> 8);
    header_size = 4;
  } else {
    header[1] = 255;
    header[2] = static_cast<uint8_t>(n);
    header[3] = static_cast<uint8_t>(n >> 8);
    header[4] = static_cast<uint8_t>(n >> 16);
    header[5] = static_cast<uint8_t>(n >> 24);
    header_size = 6;
  }
  const size_t size = header_size + name_size;
  void* memory =
      HeapAlloc(GetProcessHeap(), 0, sizeof(Answer) + name_size + size);
  if (memory == nullptr) return nullptr;
  auto* answer = static_cast<Answer*>(memory);
  answer->next = nullptr;
  answer->name_size = name_size;
  answer->size = size;
  auto* out = reinterpret_cast<uint8_t*>(answer + 1);
  std::memcpy(out, name, name_size);
  out += name_size;
  std::memcpy(out, header, header_size);
  std::memcpy(out + header_size, name, name_size);
  return answer;
}

// The answer naming the registrar `name`; the same record for every call with
// that name. Null when the heap has no room.
const Answer* AnswerFor(const char* name) {
  const size_t name_size = std::strlen(name);
  AcquireSRWLockExclusive(&answers_lock);
  const Answer* found = answers;
  while (found != nullptr &&
         (found->name_size != name_size ||
          std::memcmp(found->name(), name, name_size) != 0)) {
    found = found->next;
  }
  if (found == nullptr) {
    Answer* made = MakeAnswer(name, name_size);
    if (made != nullptr) {
      made->next = answers;
      answers = made;
    }
    found = made;
  }
  ReleaseSRWLockExclusive(&answers_lock);
  return found;
}

void OnMessage(FlutterDesktopMessengerRef messenger,
               const FlutterDesktopMessage* message, void* user_data) {
  if (message == nullptr || message->response_handle == nullptr) return;
  const auto* answer = static_cast<const Answer*>(user_data);
  FlutterDesktopMessengerSendResponse(messenger, message->response_handle,
                                      answer->bytes(), answer->size);
}

}  // namespace

extern "C" __declspec(dllexport) void VELMO_STAND_IN_JOIN(
    VELMO_STAND_IN_PLUGIN,
    RegisterWithRegistrar)(FlutterDesktopPluginRegistrarRef registrar) {
  if (registrar == nullptr) {
    std::fputs(
        VELMO_STAND_IN_LINE("no plugin registrar; the plugin is not set up."),
        stderr);
    return;
  }
  const char* given = StandInRegistrarGetPluginName(registrar);
  if (given == nullptr) {
    std::fputs(VELMO_STAND_IN_LINE("the engine names no plugin for the "
                                   "registrar; the plugin is not set up."),
               stderr);
    return;
  }
  const Answer* answer = AnswerFor(given);
  if (answer == nullptr) {
    std::fputs(VELMO_STAND_IN_LINE("out of memory; the plugin is not set up."),
               stderr);
    return;
  }
  FlutterDesktopMessengerRef messenger =
      FlutterDesktopPluginRegistrarGetMessenger(registrar);
  FlutterDesktopMessengerSetCallback(messenger, kChannel, &OnMessage,
                                     const_cast<Answer*>(answer));
}

// The library's entry point (named by the link): nothing to set up or tear
// down.
extern "C" BOOL WINAPI VelmoStandInPluginEntry(HINSTANCE /*module*/,
                                               DWORD /*reason*/,
                                               LPVOID /*reserved*/) {
  return TRUE;
}
