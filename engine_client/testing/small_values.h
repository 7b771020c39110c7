// Test and benchmark workload: the small values a platform channel carries
// most of the time, as one list. Element i is, by i % 5: int32 i, the string
// "name-i", the double i / 2, the bool "i is even", the int64 i << 33.

#ifndef ENGINE_CLIENT_TESTING_SMALL_VALUES_H_
#define ENGINE_CLIENT_TESTING_SMALL_VALUES_H_

#include <cstdint>
#include <string>
#include <utility>

#include "engine_client/encodable_value.h"

namespace test {

inline flutter::EncodableValue SmallValues(int count) {
  flutter::ValueList list;
  list.reserve(count);
  for (int i = 0; i < count; ++i) {
    switch (i % 5) {
      case 0:
        list.emplace_back(int32_t{i});
        break;
      case 1:
        list.emplace_back("name-" + std::to_string(i));
        break;
      case 2:
        list.emplace_back(i * 0.5);
        break;
      case 3:
        list.emplace_back(i % 2 == 0);
        break;
      default:
        list.emplace_back(int64_t{i} << 33);
        break;
    }
  }
  return flutter::EncodableValue(std::move(list));
}

}  // namespace test

#endif  // ENGINE_CLIENT_TESTING_SMALL_VALUES_H_
