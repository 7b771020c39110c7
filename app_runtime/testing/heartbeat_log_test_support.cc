/*
 * Prints heartbeat records for test failures and builds small FlatBuffers-style images by hand.
 * The builder computes where each table, list and string goes, then uses the store helpers to
 * write the offsets that link them, each counted from its own position. Because list slots may
 * share a target, a small buffer can describe a very large record.
 */
#include "app_runtime/testing/heartbeat_log_test_support.h"

#include <cstring>
#include <string>

namespace firebase {
namespace heartbeat {

// Sits in the record's namespace because GoogleTest finds it by argument-dependent lookup.
void PrintTo(const HeartbeatRecord& record, std::ostream* out) {
  *out << "{last_date=\"" << record.last_date << "\", agents={";
  const char* separator = "";
  for (const auto& [agent, dates] : record.agents) {
    *out << separator << '"' << agent << "\": [";
    const char* date_separator = "";
    for (const std::string& date : dates) {
      *out << date_separator << '"' << date << '"';
      date_separator = ", ";
    }
    *out << ']';
    separator = ", ";
  }
  *out << "}}";
}

}  // namespace heartbeat
}  // namespace firebase

namespace test {

void Put32(std::vector<std::uint8_t>& bytes, std::size_t at,
           std::uint32_t value) {
  std::memcpy(&bytes[at], &value, sizeof(value));
}

void Put16(std::vector<std::uint8_t>& bytes, std::size_t at,
           std::uint16_t value) {
  std::memcpy(&bytes[at], &value, sizeof(value));
}

std::vector<std::uint8_t> SharedHeartbeatLayout(std::uint32_t entries,
                                                std::uint32_t dates,
                                                std::size_t size) {
  std::vector<std::uint8_t> bytes(size, 0);
  Put32(bytes, 0, 12);
  // The shared vtable holds its own size 8, the table size 12, and the two fields' places, 4 and
  // 8, within a table.
  Put16(bytes, 4, 8);
  Put16(bytes, 6, 12);
  Put16(bytes, 8, 4);
  Put16(bytes, 10, 8);
  // A table starts with the distance back to its vtable: 12 - 8 = 4.
  Put32(bytes, 12, 12 - 4);
  const std::size_t entries_at = 24;
  Put32(bytes, 20, static_cast<std::uint32_t>(entries_at - 20));
  Put32(bytes, entries_at, entries);
  // With 2 entries and 3 dates, the entry lands at 36, the agent at 48, the date list at 56 and
  // the date at 72.
  const std::size_t entry = entries_at + 4 + 4 * std::size_t{entries};
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::size_t at = entries_at + 4 + 4 * std::size_t{i};
    Put32(bytes, at, static_cast<std::uint32_t>(entry - at));
  }
  Put32(bytes, entry, static_cast<std::uint32_t>(entry - 4));
  const std::size_t agent = entry + 12;
  Put32(bytes, entry + 4, static_cast<std::uint32_t>(agent - (entry + 4)));
  Put32(bytes, agent, 2);
  // The root's last date is the entries' agent text as well.
  Put32(bytes, 16, static_cast<std::uint32_t>(agent - 16));
  // The zero fill already supplies the terminator and the padding up to the date list.
  bytes[agent + 4] = 'u';
  bytes[agent + 5] = 'a';
  const std::size_t dates_at = agent + 8;
  Put32(bytes, entry + 8, static_cast<std::uint32_t>(dates_at - (entry + 8)));
  Put32(bytes, dates_at, dates);
  const std::size_t date = dates_at + 4 + 4 * std::size_t{dates};
  for (std::uint32_t i = 0; i < dates; ++i) {
    const std::size_t at = dates_at + 4 + 4 * std::size_t{i};
    Put32(bytes, at, static_cast<std::uint32_t>(date - at));
  }
  Put32(bytes, date, 1);
  bytes.at(date + 4) = 'd';
  return bytes;
}

}  // namespace test
