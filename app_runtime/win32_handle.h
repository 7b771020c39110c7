// Owning wrapper for Win32 handles and handle-like pointers.
//
// UniqueHandle<T, Close, kInvalid> owns one value of type T that is released
// with Close(value) unless it equals the invalid value (0 or -1, converted to
// T). One template covers every handle kind; the aliases at the end name the
// kinds the project uses. The wrapper is movable, not copyable; every path that
// drops the owned value (destruction, reset, move assignment, put) closes it.
//
// Thread safety: like any value type. One object must not be used from two
// threads at once without external locking.

#ifndef APP_RUNTIME_WIN32_HANDLE_H_
#define APP_RUNTIME_WIN32_HANDLE_H_

#include <windows.h>
// Included explicitly because WIN32_LEAN_AND_MEAN leaves it out.
#include <objbase.h>

#include <cstdint>
#include <type_traits>

namespace firebase {

template <typename T, auto Close, std::intptr_t kInvalid = 0>
class UniqueHandle {
 public:
  using pointer = T;

  static T invalid() noexcept {
    if constexpr (std::is_pointer_v<T>) {
      return reinterpret_cast<T>(kInvalid);
    } else {
      return static_cast<T>(kInvalid);
    }
  }

  UniqueHandle() noexcept : value_(invalid()) {}
  explicit UniqueHandle(T value) noexcept : value_(value) {}
  ~UniqueHandle() { reset(); }

  UniqueHandle(UniqueHandle&& other) noexcept : value_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  T get() const noexcept { return value_; }
  explicit operator bool() const noexcept { return value_ != invalid(); }

  // Closes the owned value (if valid) and takes ownership of `value`.
  // Resetting to the value already owned keeps it open.
  void reset(T value = invalid()) noexcept {
    T old = value_;
    value_ = value;
    if (old != invalid() && old != value) Close(old);
  }

  // Gives up ownership without closing; the caller now owns the result.
  [[nodiscard]] T release() noexcept {
    T value = value_;
    value_ = invalid();
    return value;
  }

  // Closes the owned value and returns the address of the (now invalid)
  // storage, for functions that return a handle through an out parameter.
  T* put() noexcept {
    reset();
    return &value_;
  }

  friend void swap(UniqueHandle& a, UniqueHandle& b) noexcept {
    T value = a.value_;
    a.value_ = b.value_;
    b.value_ = value;
  }

 private:
  T value_;
};

// Kernel objects whose creation reports failure as null: mutexes,
// semaphores, events, threads, processes, pipes.
using UniqueKernelHandle = UniqueHandle<HANDLE, ::CloseHandle>;
// CreateFileW and friends, which report failure as INVALID_HANDLE_VALUE.
using UniqueFileHandle = UniqueHandle<HANDLE, ::CloseHandle, -1>;
// FindFirstFileW.
using UniqueFindHandle = UniqueHandle<HANDLE, ::FindClose, -1>;
// LoadLibraryW.
using UniqueModule = UniqueHandle<HMODULE, ::FreeLibrary>;
// RegOpenKeyExW and friends (advapi32).
using UniqueRegistryKey = UniqueHandle<HKEY, ::RegCloseKey>;
// Windows the caller created and must destroy itself.
using UniqueWindow = UniqueHandle<HWND, ::DestroyWindow>;
// Buffers the platform allocates with CoTaskMemAlloc, such as the path
// returned by SHGetKnownFolderPath (ole32).
template <typename T>
using UniqueCoTaskMemory = UniqueHandle<T*, ::CoTaskMemFree>;
// Buffers the platform allocates with LocalAlloc, such as the array returned
// by CommandLineToArgvW.
template <typename T>
using UniqueLocalMemory = UniqueHandle<T*, ::LocalFree>;

}  // namespace firebase

#endif  // APP_RUNTIME_WIN32_HANDLE_H_
