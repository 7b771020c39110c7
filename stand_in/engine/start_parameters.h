// The start parameters of a stand-in engine: what the engine record held, and
// the three bundle paths resolved against the directory of the running
// executable (not the current directory). Windows only.

#ifndef STAND_IN_ENGINE_START_PARAMETERS_H_
#define STAND_IN_ENGINE_START_PARAMETERS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "engine_client/flutter_windows.h"

namespace stand_in {

struct StartParameters {
  std::wstring assets_path;
  std::wstring icu_data_path;
  std::wstring aot_library_path;
  std::string entrypoint;
  std::vector<std::string> arguments;
  bool arguments_present = false;  // the argument array pointer was present
  int32_t engine_settings[3] = {0, 0, 0};

  std::wstring resolved_assets_path;
  std::wstring resolved_icu_data_path;
  std::wstring resolved_aot_library_path;
};

// Copies the record and resolves the bundle. False, after one line on the
// standard error stream, when the record is malformed (a bundle path or an
// argument absent, a negative argument count) or the assets folder, the ICU
// data file or the AOT library file is missing.
bool ReadStartParameters(const FlutterDesktopEngineProperties& properties,
                         StartParameters* start);

}  // namespace stand_in

#endif  // STAND_IN_ENGINE_START_PARAMETERS_H_
