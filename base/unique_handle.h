// Owning wrapper for handles and handle-like values of every kind.
//
// UniqueHandle<T, Close, kInvalid> owns one value of type T that is released
// with Close(value) unless it equals the invalid value (0 or -1, converted to
// T). One template covers every handle kind; the aliases of each platform
// (win32_handles.h, posix_handles.h) and UniqueCFile below name the kinds the
// project uses. The wrapper is movable, not copyable; every path that drops the
// owned value (destruction, reset, move assignment, put) closes it.
//
// Thread safety: like any value type. One object must not be used from two
// threads at once without external locking.

#ifndef BASE_UNIQUE_HANDLE_H_
#define BASE_UNIQUE_HANDLE_H_

#include <cstdint>
#include <cstdio>
#include <type_traits>

namespace base {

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

// A C stream from std::fopen and friends.
using UniqueCFile = UniqueHandle<std::FILE*, std::fclose>;

}  // namespace base

#endif  // BASE_UNIQUE_HANDLE_H_
