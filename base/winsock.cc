/*
 * Starts Winsock through a static initializer, which runs once even with concurrent callers; a
 * failed start is remembered too and not retried.
 */
#include "base/winsock.h"

#include <winsock2.h>

namespace base {

bool StartWinsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

std::string WinsockErrorText(const char* what) {
  return std::string(what) + " failed (Winsock error " +
         std::to_string(WSAGetLastError()) + ")";
}

}  // namespace base
