// Storage for a process-wide object that is constructed once and never
// destroyed, so that it stays usable from other threads and from other
// static destructors until the process ends.
//
//   Mutex& RegistryMutex() {
//     static NoDestructor<Mutex> mutex(kMutexModeRecursive);
//     return *mutex;
//   }
//
// With a constexpr constructor of T the object is constant-initialised and
// needs no run-time construction step.

#ifndef BASE_NO_DESTRUCTOR_H_
#define BASE_NO_DESTRUCTOR_H_

#include <utility>

namespace base {

template <typename T>
class NoDestructor {
 public:
  template <typename... Args>
  constexpr explicit NoDestructor(Args&&... args)
      : value_(std::forward<Args>(args)...) {}
  // Deliberately leaves value_ alive.
  ~NoDestructor() {}

  NoDestructor(const NoDestructor&) = delete;
  NoDestructor& operator=(const NoDestructor&) = delete;

  T* get() { return &value_; }
  const T* get() const { return &value_; }
  T& operator*() { return value_; }
  const T& operator*() const { return value_; }
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }

 private:
  union {
    T value_;
  };
};

}  // namespace base

#endif  // BASE_NO_DESTRUCTOR_H_
