// The main function of every test executable that velmo_test declares.
//
// Runs the tests as GoogleTest's own main does, with one addition: when the
// environment variable VELMO_NO_SKIPS is set to anything but "" or "0" (the
// test command sets it, where every skip condition should never hold), a run
// in which any test skipped fails, naming the skipped tests. A skip is meant
// for a machine that cannot run the test, never for the one that checks the
// product.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

bool SkipsAreFailures() {
  const char* value = std::getenv("VELMO_NO_SKIPS");
  return value != nullptr && std::strcmp(value, "") != 0 &&
         std::strcmp(value, "0") != 0;
}

// Prints one line per skipped test; returns how many there were.
int ReportSkippedTests(const ::testing::UnitTest& unit_test) {
  int skipped = 0;
  for (int i = 0; i < unit_test.total_test_suite_count(); ++i) {
    const ::testing::TestSuite& suite = *unit_test.GetTestSuite(i);
    for (int j = 0; j < suite.total_test_count(); ++j) {
      const ::testing::TestInfo& test = *suite.GetTestInfo(j);
      if (test.should_run() && test.result()->Skipped()) {
        std::fprintf(stderr, "Skipped although VELMO_NO_SKIPS is set: %s.%s\n",
                     suite.name(), test.name());
        ++skipped;
      }
    }
  }
  return skipped;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  const int result = RUN_ALL_TESTS();
  if (result == 0 && SkipsAreFailures() &&
      ReportSkippedTests(*::testing::UnitTest::GetInstance()) > 0) {
    return 1;
  }
  return result;
}
