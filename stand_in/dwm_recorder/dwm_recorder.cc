// A test stand-in for the system's dwmapi.dll. Placed beside a copy of
// velmo.exe, it replaces the system library where the loader takes DLLs from
// the executable's folder first (Wine does for dwmapi.dll by default, and with
// the DLL override "native,builtin"; Windows never does, dwmapi.dll being a
// known DLL there), and records every call instead of changing any window.
//
// When the environment variable VELMO_DWM_RECORD names a file, each call of
// DwmSetWindowAttribute appends one line to it:
//
//   DwmSetWindowAttribute <attribute> <size> <value bytes as lower-case hex>
//
// (the value field is "null" when no value pointer was passed). Each line is
// written with a single WriteFile on a handle opened for appending and shared
// for reading, writing and deletion, so a test may read the file while the
// process runs and lines of concurrent callers do not interleave. Every call
// returns S_OK, except that a missing value with a non-zero size returns
// E_INVALIDARG (it is recorded all the same). May be called from any thread.

#include <windows.h>

#include <cstdint>
#include <string>

#include "base/hex.h"
#include "base/win32_handles.h"

namespace {

constexpr wchar_t kRecordVariable[] = L"VELMO_DWM_RECORD";

// The record file's path, or empty when the variable is not set.
std::wstring RecordPath() {
  DWORD size = GetEnvironmentVariableW(kRecordVariable, nullptr, 0);
  if (size == 0) return std::wstring();
  std::wstring path(size, L'\0');
  size = GetEnvironmentVariableW(kRecordVariable, path.data(), size);
  path.resize(size < path.size() ? size : 0);
  return path;
}

std::string Line(DWORD attribute, const void* value, DWORD size) {
  std::string line = "DwmSetWindowAttribute " + std::to_string(attribute) +
                     " " + std::to_string(size) + " ";
  if (value == nullptr) {
    line += "null";
  } else {
    base::AppendHex(static_cast<const uint8_t*>(value), size, &line);
  }
  line += '\n';
  return line;
}

void Record(const std::string& line) {
  const std::wstring path = RecordPath();
  if (path.empty()) return;
  const base::UniqueFileHandle file(
      CreateFileW(path.c_str(), FILE_APPEND_DATA,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return;
  DWORD written = 0;
  WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written,
            nullptr);
}

}  // namespace

// The export keeps the system library's name and x64 calling convention; the
// module definition file gives it its undecorated name.
extern "C" HRESULT WINAPI DwmSetWindowAttribute(HWND /*window*/,
                                                DWORD attribute, LPCVOID value,
                                                DWORD size) noexcept {
  try {
    Record(Line(attribute, value, size));
  } catch (...) {
    // Out of memory while formatting: the call is not recorded.
  }
  if (value == nullptr && size != 0) return E_INVALIDARG;
  return S_OK;
}
