#include "app_runtime/text_conversion.h"

#include <optional>
#include <utility>

#include "base/utf16.h"

namespace firebase {
namespace {

// The runtime's texts for a failed conversion: "<name> failed with code <error
// code>" when the result could not be sized, "<name> failed: <function>
// returned <count>" when it was rejected.
template <typename Result>
Result Reported(std::optional<Result> result,
                const base::ConversionFailure& failure, const char* name,
                const char* function, std::string* error) {
  if (result) return std::move(*result);
  if (error != nullptr) {
    *error =
        std::string(name) +
        (failure.sizing ? " failed with code "
                        : std::string(" failed: ") + function + " returned ") +
        std::to_string(failure.code);
  }
  return Result();
}

}  // namespace

// Malformed input is replaced, as the platform does without flags.
std::wstring Utf8ToNative(std::string_view text, std::string* error) {
  base::ConversionFailure failure;
  return Reported(
      base::Utf8ToUtf16(text, base::InvalidText::kReplace, &failure), failure,
      "Utf8ToNative", "MultiByteToWideChar", error);
}

std::string NativeToUtf8(const wchar_t* text, std::size_t length,
                         std::string* error) {
  base::ConversionFailure failure;
  return Reported(base::Utf16ToUtf8(std::wstring_view(text, length),
                                    base::InvalidText::kReplace, &failure),
                  failure, "NativeToUtf8", "WideCharToMultiByte", error);
}

}  // namespace firebase
