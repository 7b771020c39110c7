// Helper shared by the bad-input tests: a small seeded generator, so that a
// run's inputs repeat exactly on every platform.

#ifndef APP_RUNTIME_TESTING_RANDOM_TEST_SUPPORT_H_
#define APP_RUNTIME_TESTING_RANDOM_TEST_SUPPORT_H_

#include <cstddef>
#include <cstdint>

namespace firebase {
namespace random_test {

// SplitMix64: small, fast and the same on every platform.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}

  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
  }
  // Uniform enough in [0, n); n > 0.
  std::size_t Below(std::size_t n) {
    return static_cast<std::size_t>(Next() % n);
  }
  bool OneIn(std::size_t n) { return Below(n) == 0; }
  template <typename T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(N)];
  }

 private:
  std::uint64_t state_;
};

}  // namespace random_test
}  // namespace firebase

#endif  // APP_RUNTIME_TESTING_RANDOM_TEST_SUPPORT_H_
