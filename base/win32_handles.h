// The Win32 handle kinds of the project, each an alias of UniqueHandle with
// the kind's close function and invalid value. Windows only.

#ifndef BASE_WIN32_HANDLES_H_
#define BASE_WIN32_HANDLES_H_

#include <windows.h>
// Included explicitly because WIN32_LEAN_AND_MEAN leaves them out.
#include <objbase.h>
#include <winsock2.h>

#include "base/unique_handle.h"

namespace base {

// Kernel objects whose creation reports failure as null: mutexes,
// semaphores, events, threads, processes, jobs, pipes, duplicated handles.
using UniqueKernelHandle = UniqueHandle<HANDLE, ::CloseHandle>;
// CreateFileW and friends, which report failure as INVALID_HANDLE_VALUE.
using UniqueFileHandle = UniqueHandle<HANDLE, ::CloseHandle, -1>;
// A view of a file mapping, from MapViewOfFile.
using UniqueMappedView = UniqueHandle<void*, ::UnmapViewOfFile>;
// FindFirstFileW.
using UniqueFindHandle = UniqueHandle<HANDLE, ::FindClose, -1>;
// LoadLibraryW.
using UniqueModule = UniqueHandle<HMODULE, ::FreeLibrary>;
// RegOpenKeyExW and friends (advapi32).
using UniqueRegistryKey = UniqueHandle<HKEY, ::RegCloseKey>;
// Windows the caller created and must destroy itself (user32).
// REQUIRES: the thread that created the window destroys the holder.
using UniqueWindow = UniqueHandle<HWND, ::DestroyWindow>;
// GDI objects: bitmaps, fonts, brushes (gdi32).
// REQUIRES: the object is selected into no device context when destroyed.
template <typename T>
using UniqueGdiObject = UniqueHandle<T, ::DeleteObject>;
// A Winsock socket (ws2_32).
using UniqueSocket = UniqueHandle<SOCKET, ::closesocket, -1>;
// A process and thread attribute list that InitializeProcThreadAttributeList
// set up in memory that outlives the holder (kernel32).
using UniqueProcThreadAttributeList =
    UniqueHandle<LPPROC_THREAD_ATTRIBUTE_LIST, ::DeleteProcThreadAttributeList>;
// Buffers the platform allocates with CoTaskMemAlloc, such as the path
// returned by SHGetKnownFolderPath (ole32).
template <typename T>
using UniqueCoTaskMemory = UniqueHandle<T*, ::CoTaskMemFree>;
// Buffers the platform allocates with LocalAlloc, such as the array returned
// by CommandLineToArgvW or the text of FormatMessageW.
template <typename T>
using UniqueLocalMemory = UniqueHandle<T*, ::LocalFree>;

// An inheritable duplicate of this process's standard handle `which`
// (STD_INPUT_HANDLE, ...), for a child to receive; none when the process has
// no such handle or it cannot be duplicated.
UniqueKernelHandle InheritableStandardHandle(DWORD which);

}  // namespace base

#endif  // BASE_WIN32_HANDLES_H_
