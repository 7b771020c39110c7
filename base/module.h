// Where the running code lives. Windows only.

#ifndef BASE_MODULE_H_
#define BASE_MODULE_H_

#include <windows.h>

#include <string>

namespace base {

// The module (executable or DLL) that holds the calling code: the one this
// library is linked into. Its reference count is left as it is.
HMODULE CurrentModule();

// The folder of the running executable, without a separator at the end;
// empty when the system does not tell.
std::wstring ExecutableDirectory();

}  // namespace base

#endif  // BASE_MODULE_H_
