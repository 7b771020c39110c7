// Owning holders for the Win32 handles of the stand-in engine: each closes its
// handle with the matching function when it goes out of scope.

#ifndef STAND_IN_ENGINE_WIN32_HANDLES_H_
#define STAND_IN_ENGINE_WIN32_HANDLES_H_

#include <windows.h>
#include <winsock2.h>

#include <memory>
#include <type_traits>

namespace stand_in {

struct WindowDeleter {
  void operator()(HWND window) const { DestroyWindow(window); }
};
// REQUIRES: the thread that created the window destroys the holder.
using UniqueWindow =
    std::unique_ptr<std::remove_pointer_t<HWND>, WindowDeleter>;

struct MemoryDcDeleter {
  void operator()(HDC dc) const { DeleteDC(dc); }
};
// A device context from CreateCompatibleDC.
using UniqueMemoryDc =
    std::unique_ptr<std::remove_pointer_t<HDC>, MemoryDcDeleter>;

struct GdiObjectDeleter {
  void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
// REQUIRES: the object is selected into no device context when destroyed.
using UniqueBitmap =
    std::unique_ptr<std::remove_pointer_t<HBITMAP>, GdiObjectDeleter>;
using UniqueFont =
    std::unique_ptr<std::remove_pointer_t<HFONT>, GdiObjectDeleter>;
using UniqueBrush =
    std::unique_ptr<std::remove_pointer_t<HBRUSH>, GdiObjectDeleter>;

struct KernelHandleDeleter {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
// A kernel object handle (event, thread, ...); never INVALID_HANDLE_VALUE.
using UniqueKernelHandle = std::unique_ptr<void, KernelHandleDeleter>;

// A Winsock socket, closed with closesocket. Move-only.
class UniqueSocket {
 public:
  UniqueSocket() = default;
  explicit UniqueSocket(SOCKET socket) : socket_(socket) {}
  ~UniqueSocket() { reset(); }

  UniqueSocket(UniqueSocket&& other) noexcept : socket_(other.release()) {}
  UniqueSocket& operator=(UniqueSocket&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueSocket(const UniqueSocket&) = delete;
  UniqueSocket& operator=(const UniqueSocket&) = delete;

  SOCKET get() const { return socket_; }
  explicit operator bool() const { return socket_ != INVALID_SOCKET; }

  SOCKET release() {
    SOCKET socket = socket_;
    socket_ = INVALID_SOCKET;
    return socket;
  }
  void reset(SOCKET socket = INVALID_SOCKET) {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    socket_ = socket;
  }

 private:
  SOCKET socket_ = INVALID_SOCKET;
};

}  // namespace stand_in

#endif  // STAND_IN_ENGINE_WIN32_HANDLES_H_
