// The system's text for a Win32 error code. Windows only.

#ifndef BASE_WIN32_ERROR_H_
#define BASE_WIN32_ERROR_H_

#include <windows.h>

#include <string>

namespace base {

// The system's message for `code` on one line: line breaks become spaces,
// and trailing spaces and full stops are dropped. Empty when the system has
// no message for the code.
std::wstring Win32ErrorText(DWORD code);

}  // namespace base

#endif  // BASE_WIN32_ERROR_H_
