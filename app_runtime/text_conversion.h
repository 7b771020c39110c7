// Conversion between UTF-8 (the runtime's text) and UTF-16 (the text the
// Windows file functions take).
//
// Malformed input is not refused: the platform replaces bad sequences with
// U+FFFD. On failure the result is empty and, when `error` is not null, it is
// replaced by a description. Nothing is logged.
//
// Thread safety: stateless; callable from any thread.

#ifndef APP_RUNTIME_TEXT_CONVERSION_H_
#define APP_RUNTIME_TEXT_CONVERSION_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace firebase {

// Empty for an empty `text` or on failure.
std::wstring Utf8ToNative(std::string_view text, std::string* error = nullptr);

// Converts `length` UTF-16 units at `text`. Empty when `length` is 0 or on
// failure.
std::string NativeToUtf8(const wchar_t* text, std::size_t length,
                         std::string* error = nullptr);

inline std::string NativeToUtf8(std::wstring_view text,
                                std::string* error = nullptr) {
  return NativeToUtf8(text.data(), text.size(), error);
}

}  // namespace firebase

#endif  // APP_RUNTIME_TEXT_CONVERSION_H_
