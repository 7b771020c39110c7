// Helpers for the tests of the heartbeat file's format, in both trees: the
// records' printing and hand-made heartbeat layouts.

#ifndef APP_RUNTIME_TESTING_HEARTBEAT_LOG_TEST_SUPPORT_H_
#define APP_RUNTIME_TESTING_HEARTBEAT_LOG_TEST_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include "app_runtime/heartbeat/heartbeat_record.h"

namespace firebase {
namespace heartbeat {

// Lets GoogleTest print records in failure messages.
void PrintTo(const HeartbeatRecord& record, std::ostream* out);

}  // namespace heartbeat
}  // namespace firebase

namespace test {

// Native-endian stores into a buffer crafted by hand.
void Put32(std::vector<std::uint8_t>& bytes, std::size_t at,
           std::uint32_t value);
void Put16(std::vector<std::uint8_t>& bytes, std::size_t at,
           std::uint16_t value);

// A heartbeat log of `size` bytes (at least 64 + 4 * (entries + dates)) with
// the root at 12 and its entries at 24: `entries` offsets all to one entry
// table, whose `dates` offsets all point to one string ("d"). The root and
// the entry share one vtable at 4 (two offset fields); the root's last date
// is the entry's user agent text "ua". What the generated verifier checks
// entry by entry, and what the record would hold, is `entries * dates`.
std::vector<std::uint8_t> SharedHeartbeatLayout(std::uint32_t entries,
                                                std::uint32_t dates,
                                                std::size_t size);

}  // namespace test

#endif  // APP_RUNTIME_TESTING_HEARTBEAT_LOG_TEST_SUPPORT_H_
