// A function of a system library that a program needs only now and then:
// the library is loaded the first time, when the function is about to be
// used, instead of by the loader at the program's start. Windows only.
//
//   static const base::NoDestructor<
//       base::LibraryFunction<decltype(&::DwmSetWindowAttribute)>>
//       set_attribute(L"dwmapi.dll", "DwmSetWindowAttribute");
//   if (set_attribute->get() != nullptr) set_attribute->get()(...);
//
// The library is found as the loader finds an imported one (LoadLibraryW's
// search: the program's folder first, then the system's; a known system
// library always from the system folder), so that loading it later changes
// nothing but when. The object keeps the library loaded while it lives;
// held in a NoDestructor, for the life of the process. Construction may run
// on any thread; the function is then usable from any thread.

#ifndef BASE_LIBRARY_FUNCTION_H_
#define BASE_LIBRARY_FUNCTION_H_

#include <windows.h>

#include "base/function_cast.h"
#include "base/win32_handles.h"

namespace base {

template <typename Function>
class LibraryFunction {
 public:
  LibraryFunction(const wchar_t* library, const char* name)
      : library_(::LoadLibraryW(library)),
        function_(library_ ? FunctionCast<Function>(
                                 ::GetProcAddress(library_.get(), name))
                           : nullptr) {}

  LibraryFunction(const LibraryFunction&) = delete;
  LibraryFunction& operator=(const LibraryFunction&) = delete;

  // None when the library or the function is missing.
  Function get() const { return function_; }

 private:
  const UniqueModule library_;
  const Function function_;
};

}  // namespace base

#endif  // BASE_LIBRARY_FUNCTION_H_
