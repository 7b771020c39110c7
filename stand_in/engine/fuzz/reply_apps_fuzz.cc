// Feeds any bytes to the reader of app names in the host's replies: it must
// survive them.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "stand_in/engine/reply_apps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::set<std::string> names;
  stand_in::CollectAppNames(data, size, &names);
  return 0;
}
