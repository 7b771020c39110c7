/*
 * Converts text between UTF-8 and UTF-16 through one template that sizes, converts and checks the
 * result. The two small adapters fix the code page and give both platform functions the same
 * parameter shape, so the template can take either as a function pointer. The public functions
 * pick the adapter and turn the caller's choice about bad input into the platform's flag.
 */
#include "base/utf16.h"

#include <windows.h>

#include <climits>
#include <cstddef>

namespace base {
namespace {

int ToUtf16(DWORD flags, const char* text, int length, wchar_t* result,
            int size) {
  return MultiByteToWideChar(CP_UTF8, flags, text, length, result, size);
}

int ToUtf8(DWORD flags, const wchar_t* text, int length, char* result,
           int size) {
  // For CP_UTF8 the default character and the used-default flag must both be null, or the call
  // fails.
  return WideCharToMultiByte(CP_UTF8, flags, text, length, result, size,
                             nullptr, nullptr);
}

// Asks the platform for the size of the result first, then converts into a
// buffer one unit larger than that, and accepts the result only when the
// count is positive, smaller than the buffer, and the unit after the sized
// length is still the zero it was made with.
template <typename Result, typename Char>
std::optional<Result> Convert(std::basic_string_view<Char> text, DWORD flags,
                              ConversionFailure* failure,
                              int (*convert)(DWORD, const Char*, int,
                                             typename Result::value_type*,
                                             int)) {
  // The platform functions treat a length of zero as an error, so empty text is answered here.
  if (text.empty()) return Result();
  ConversionFailure ignored;
  if (failure == nullptr) failure = &ignored;
  // The platform takes the length as an int, so a longer text would not survive the cast below.
  if (text.size() > static_cast<std::size_t>(INT_MAX)) {
    *failure = ConversionFailure{true, ERROR_INVALID_PARAMETER};
    return std::nullopt;
  }
  const int length = static_cast<int>(text.size());
  // A result size of 0 only asks for the count. Because the length is explicit, zeros inside the
  // text are converted and no terminator is counted.
  const int needed = convert(flags, text.data(), length, nullptr, 0);
  if (needed <= 0) {
    *failure = ConversionFailure{true, static_cast<long long>(GetLastError())};
    return std::nullopt;
  }
  // For the three bytes of "A\xC3\xA9" needed is 2, the buffer has 3 units, and result[2] must
  // still be zero afterwards.
  Result result(static_cast<std::size_t>(needed) + 1, '\0');
  const int converted = convert(flags, text.data(), length, result.data(),
                                static_cast<int>(result.size()));
  if (converted <= 0 || converted >= static_cast<int>(result.size()) ||
      result[static_cast<std::size_t>(needed)] != '\0') {
    *failure = ConversionFailure{false, converted};
    return std::nullopt;
  }
  result.resize(static_cast<std::size_t>(converted));
  return result;
}

}  // namespace

std::optional<std::wstring> Utf8ToUtf16(std::string_view text,
                                        InvalidText invalid,
                                        ConversionFailure* failure) {
  return Convert<std::wstring>(
      text, invalid == InvalidText::kRefuse ? MB_ERR_INVALID_CHARS : 0, failure,
      ToUtf16);
}

std::optional<std::string> Utf16ToUtf8(std::wstring_view text,
                                       InvalidText invalid,
                                       ConversionFailure* failure) {
  return Convert<std::string>(
      text, invalid == InvalidText::kRefuse ? WC_ERR_INVALID_CHARS : 0, failure,
      ToUtf8);
}

// A failed conversion and an empty input both give an empty string here.
std::wstring Utf8ToWide(std::string_view text) {
  return Utf8ToUtf16(text, InvalidText::kReplace).value_or(std::wstring());
}

std::string WideToUtf8(std::wstring_view text) {
  return Utf16ToUtf8(text, InvalidText::kReplace).value_or(std::string());
}

}  // namespace base
