// Helpers shared by the configuration tests: the shared test data folder and
// the expected results of the real configuration files.

#ifndef APP_RUNTIME_TESTING_CONFIG_TEST_SUPPORT_H_
#define APP_RUNTIME_TESTING_CONFIG_TEST_SUPPORT_H_

#include <string>
#include <vector>

#include "app_runtime/config/app_options.h"

namespace firebase {
namespace config_test {

// The google-services sample folder of the shared test data, with "/" at the
// end. The folder's location is compiled in; callers report a missing folder
// as a failure.
std::string GoogleServicesTestdataDir();

// What reading one sample file is expected to give.
struct ExpectedRead {
  std::string file_name;
  bool ok = false;
  AppOptions options;
};

// Parses expected.json. Returns false with a description in `error` when it
// cannot be read or has an unexpected shape.
bool LoadExpectedReads(const std::string& path,
                       std::vector<ExpectedRead>* reads, std::string* error);

}  // namespace config_test
}  // namespace firebase

#endif  // APP_RUNTIME_TESTING_CONFIG_TEST_SUPPORT_H_
