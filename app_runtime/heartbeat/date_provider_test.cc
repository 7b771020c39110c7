/*
 * Checks the date provider against the system clock: its date must lie between two UTC readings
 * formatted here, and must have the ten-character form with dashes at indexes 4 and 7.
 */
#include "app_runtime/heartbeat/date_provider.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "gtest/gtest.h"

namespace firebase {
namespace heartbeat {
namespace {

std::string UtcDateOf(std::time_t time) {
  std::tm utc{};
  // A failed conversion gives empty text. An empty date would match that, but the length check
  // below would still fail.
  if (gmtime_s(&utc, &time) != 0) return std::string();
  char text[16];
  // The year counts from 1900 and the month from 0, so 124 and 2 print as "2024-03".
  std::snprintf(text, sizeof(text), "%04d-%02d-%02d", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday);
  return text;
}

TEST(DateProviderImplTest, GivesTodaysUtcDateZeroPadded) {
  const DateProviderImpl impl;
  const DateProvider& provider = impl;
  const std::string before = UtcDateOf(std::time(nullptr));
  const std::string date = provider.CurrentDate();
  const std::string after = UtcDateOf(std::time(nullptr));
  // The day may change between the readings, but never twice.
  EXPECT_TRUE(date == before || date == after)
      << date << " not in [" << before << ", " << after << "]";
  ASSERT_EQ(date.size(), 10u);
  for (std::size_t i = 0; i < date.size(); ++i) {
    SCOPED_TRACE(i);
    if (i == 4 || i == 7) {
      EXPECT_EQ(date[i], '-');
    } else {
      EXPECT_TRUE(date[i] >= '0' && date[i] <= '9');
    }
  }
}

}  // namespace
}  // namespace heartbeat
}  // namespace firebase
