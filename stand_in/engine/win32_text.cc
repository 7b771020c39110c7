/*
 * Converts between UTF-16 and UTF-8 with two Windows calls each way: the first measures the
 * output, the second fills a string of exactly that size.
 */
#include "stand_in/engine/win32_text.h"

#include <windows.h>

#include <climits>

namespace stand_in {

std::string ToUtf8(std::wstring_view text) {
  // The API takes an int length and fails on 0, so empty and oversized text both give an empty
  // result here.
  if (text.empty() || text.size() > INT_MAX) return std::string();
  const int length = static_cast<int>(text.size());
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr,
                                       0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string result(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, result.data(), size,
                      nullptr, nullptr);
  return result;
}

std::wstring ToWide(std::string_view text) {
  if (text.empty() || text.size() > INT_MAX) return std::wstring();
  const int length = static_cast<int>(text.size());
  // With an explicit length, the view needs no terminator and none is counted in the size.
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (size <= 0) return std::wstring();
  std::wstring result(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, result.data(), size);
  return result;
}

}  // namespace stand_in
