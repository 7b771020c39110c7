#include "app_runtime/text_conversion.h"

#include <windows.h>

#include <climits>

namespace firebase {
namespace {

void SetError(std::string* error, const char* text, long long number) {
  if (error != nullptr) *error = text + std::to_string(number);
}

}  // namespace

std::wstring Utf8ToNative(std::string_view text, std::string* error) {
  if (text.empty()) return std::wstring();
  if (text.size() > static_cast<std::size_t>(INT_MAX)) {
    SetError(error, "Utf8ToNative failed with code ", ERROR_INVALID_PARAMETER);
    return std::wstring();
  }
  const int text_length = static_cast<int>(text.size());
  const int needed =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), text_length, nullptr, 0);
  if (needed <= 0) {
    SetError(error, "Utf8ToNative failed with code ", ::GetLastError());
    return std::wstring();
  }
  // One unit more than needed, which must still hold the terminator after
  // the conversion.
  std::wstring result(static_cast<std::size_t>(needed) + 1, L'\0');
  const int converted =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), text_length, result.data(),
                            static_cast<int>(result.size()));
  if (converted <= 0 || converted >= static_cast<int>(result.size()) ||
      result[static_cast<std::size_t>(needed)] != L'\0') {
    SetError(error, "Utf8ToNative failed: MultiByteToWideChar returned ",
             converted);
    return std::wstring();
  }
  result.resize(static_cast<std::size_t>(converted));
  return result;
}

std::string NativeToUtf8(const wchar_t* text, std::size_t length,
                         std::string* error) {
  if (length == 0) return std::string();
  if (length > static_cast<std::size_t>(INT_MAX)) {
    SetError(error, "NativeToUtf8 failed with code ", ERROR_INVALID_PARAMETER);
    return std::string();
  }
  const int text_length = static_cast<int>(length);
  const int needed = ::WideCharToMultiByte(CP_UTF8, 0, text, text_length,
                                           nullptr, 0, nullptr, nullptr);
  if (needed <= 0) {
    SetError(error, "NativeToUtf8 failed with code ", ::GetLastError());
    return std::string();
  }
  std::string result(static_cast<std::size_t>(needed) + 1, '\0');
  const int converted =
      ::WideCharToMultiByte(CP_UTF8, 0, text, text_length, result.data(),
                            static_cast<int>(result.size()), nullptr, nullptr);
  if (converted <= 0 || converted >= static_cast<int>(result.size()) ||
      result[static_cast<std::size_t>(needed)] != '\0') {
    SetError(error, "NativeToUtf8 failed: WideCharToMultiByte returned ",
             converted);
    return std::string();
  }
  result.resize(static_cast<std::size_t>(converted));
  return result;
}

}  // namespace firebase
