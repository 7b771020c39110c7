/*
 * Asks Windows which module holds this code and in which folder the running executable lies.
 */
#include "base/module.h"

namespace base {

HMODULE CurrentModule() {
  HMODULE module = nullptr;
  // Any address inside a module identifies it, so this function's own serves. The caller must not
  // free the handle, as no reference was added.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&CurrentModule), &module);
  return module;
}

std::wstring ExecutableDirectory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(),
                                            static_cast<DWORD>(path.size()));
    if (length == 0) return std::wstring();
    // A cut path returns the full buffer size, so 260 characters of room hold a path of at most
    // 259.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    // Cut short: try again with room for a longer path.
    path.resize(path.size() * 2);
  }
  const std::size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? std::wstring()
                                         : path.substr(0, separator);
}

}  // namespace base
