/*
 * Formats the current UTC date as year, month and day, and gives an empty string when the time
 * cannot be converted.
 */
#include "app_runtime/heartbeat/date_provider.h"

#include <ctime>

namespace firebase {
namespace heartbeat {

std::string DateProviderImpl::CurrentDate() const {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  if (gmtime_s(&utc, &now) != 0) return std::string();
  // A date such as 2024-03-07 takes ten characters and a NUL.
  char text[16];
  const std::size_t length =
      std::strftime(text, sizeof(text), "%Y-%m-%d", &utc);
  return std::string(text, length);
}

}  // namespace heartbeat
}  // namespace firebase
