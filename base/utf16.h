// Conversion between UTF-8 and UTF-16 (the text that Win32 functions take),
// with the platform's converter. Windows only.
//
// Each caller chooses what happens to input that is not valid UTF-8 or UTF-16
// (a truncated or overlong sequence, an encoded or unpaired surrogate): it is
// replaced with U+FFFD (how many per bad sequence is the platform's choice),
// or the conversion fails.
//
// Thread safety: stateless; callable from any thread.

#ifndef BASE_UTF16_H_
#define BASE_UTF16_H_

#include <optional>
#include <string>
#include <string_view>

namespace base {

enum class InvalidText {
  kReplace,  // Bad sequences become U+FFFD.
  kRefuse,   // Bad sequences fail the conversion.
};

// Why a conversion gave no text.
struct ConversionFailure {
  // True when the platform could not size the result (`code` is then its
  // error code, GetLastError()); false when it converted but the result was
  // rejected (`code` is then the count it returned).
  bool sizing = false;
  long long code = 0;
};

// UTF-8 to UTF-16. An empty text converts to an empty one. On failure the
// result is none and, when `failure` is not null, it says why.
std::optional<std::wstring> Utf8ToUtf16(std::string_view text,
                                        InvalidText invalid,
                                        ConversionFailure* failure = nullptr);

// UTF-16 to UTF-8, the same way.
std::optional<std::string> Utf16ToUtf8(std::wstring_view text,
                                       InvalidText invalid,
                                       ConversionFailure* failure = nullptr);

// The forms for callers that take an empty text for a failure: bad sequences
// are replaced.
std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);

}  // namespace base

#endif  // BASE_UTF16_H_
