// Converts one function pointer type into another, as the Win32 loader's
// addresses need: GetProcAddress returns every function as FARPROC, and an
// import table slot holds one. The conversion goes through void (*)(), which
// compilers accept as the deliberate go-between of function types
// (-Wcast-function-type warns about a direct cast between different ones).
//
//   auto enable = base::FunctionCast<BOOL(WINAPI*)(HWND)>(
//       GetProcAddress(user32, "EnableNonClientDpiScaling"));

#ifndef BASE_FUNCTION_CAST_H_
#define BASE_FUNCTION_CAST_H_

#include <type_traits>

namespace base {

template <typename To, typename From>
To FunctionCast(From function) {
  static_assert(std::is_pointer_v<To> &&
                    std::is_function_v<std::remove_pointer_t<To>> &&
                    std::is_pointer_v<From> &&
                    std::is_function_v<std::remove_pointer_t<From>>,
                "FunctionCast converts function pointers only");
  return reinterpret_cast<To>(reinterpret_cast<void (*)()>(function));
}

}  // namespace base

#endif  // BASE_FUNCTION_CAST_H_
