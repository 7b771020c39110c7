/*
 * Asks the system for a message in a buffer that the system allocates and the holder frees, then
 * copies and tidies the text.
 */
#include "base/win32_error.h"

#include "base/win32_handles.h"

namespace base {

std::wstring Win32ErrorText(DWORD code) {
  UniqueLocalMemory<wchar_t> buffer;
  const DWORD size = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(buffer.put()), 0, nullptr);
  std::wstring text =
      size == 0 || !buffer ? std::wstring() : std::wstring(buffer.get(), size);
  for (wchar_t& unit : text) {
    if (unit == L'\r' || unit == L'\n') unit = L' ';
  }
  // Runs after the line breaks became spaces, so a trailing ".\r\n" is removed whole.
  while (!text.empty() && (text.back() == L' ' || text.back() == L'.')) {
    text.pop_back();
  }
  return text;
}

}  // namespace base
