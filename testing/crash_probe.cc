// A Windows program that ends with an access violation, for the check that a
// crashing program fails its run: under Wine's default settings a crash starts
// the automatic debugger and the process then exits with status 0, which
// would let a crashing test or a crashing velmo.exe count as a success.

#include <cstdio>

int main() {
  std::fputs("crash_probe: writing through a null pointer\n", stderr);
  std::fflush(stderr);
  *static_cast<int volatile*>(nullptr) = 1;
  return 0;
}
