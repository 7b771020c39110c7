// Winsock for the programs that use sockets. Windows only; link ws2_32.

#ifndef BASE_WINSOCK_H_
#define BASE_WINSOCK_H_

#include <string>

namespace base {

// Starts Winsock 2.2 once for the process, on first use, and keeps it: a
// socket may still be in use during process exit, when cleaning up is
// unsafe. Returns whether it started. Callable from any thread.
bool StartWinsock();

// "<what> failed (Winsock error <the calling thread's last Winsock error>)".
std::string WinsockErrorText(const char* what);

}  // namespace base

#endif  // BASE_WINSOCK_H_
