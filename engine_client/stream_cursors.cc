#include "engine_client/stream_cursors.h"

#include <chrono>
#include <exception>
#include <random>

namespace flutter::internal {
namespace {

// A seed from the system's random source; from the clock and this call's
// stack address only when the platform has no such source.
uint64_t SecretSeed() {
  try {
    std::random_device device;
    return (uint64_t{device()} << 32) ^ device();
  } catch (const std::exception&) {
    const int here = 0;
    return static_cast<uint64_t>(
               std::chrono::steady_clock::now().time_since_epoch().count()) ^
           reinterpret_cast<uintptr_t>(&here);
  }
}

}  // namespace

SecretFill::SecretFill() : state_(SecretSeed()) {}

void SecretFill::Fill(uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; i += sizeof(uint64_t)) {
    const uint64_t word = Next();
    std::memcpy(bytes + i, &word, std::min(sizeof word, count - i));
  }
}

bool SecretFill::Holds(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; i += sizeof(uint64_t)) {
    const uint64_t word = Next();
    if (std::memcmp(bytes + i, &word, std::min(sizeof word, count - i)) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace flutter::internal
