// UTF-8 and UTF-16 conversion for the stand-in engine's Win32 calls. Invalid
// input is converted with replacement characters, never refused.

#ifndef STAND_IN_ENGINE_WIN32_TEXT_H_
#define STAND_IN_ENGINE_WIN32_TEXT_H_

#include <string>
#include <string_view>

namespace stand_in {

std::string ToUtf8(std::wstring_view text);
std::wstring ToWide(std::string_view text);

}  // namespace stand_in

#endif  // STAND_IN_ENGINE_WIN32_TEXT_H_
