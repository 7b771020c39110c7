/*
 * Turns the raw engine record into StartParameters in two stages. CopyProperties rejects malformed
 * records and copies strings, arguments and settings out of the caller's memory; ResolveBundle
 * then builds the full paths from those copies and checks each on disk, so the order is fixed.
 * Either stage can stop the work with *start partly filled, so its content counts only when
 * ReadStartParameters returns true.
 */
#include "stand_in/engine/start_parameters.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "base/module.h"
#include "base/utf16.h"

namespace stand_in {
namespace {

// True for paths that name their own root or drive, such as `C:\app\app.so` or `\\host\share`, to
// which no directory may be prepended. `data\app.so` is relative.
bool IsAbsolute(const std::wstring& path) {
  if (!path.empty() && (path[0] == L'\\' || path[0] == L'/')) return true;
  return path.size() >= 2 && path[1] == L':';
}

std::wstring Resolve(const std::wstring& directory, const std::wstring& path) {
  if (IsAbsolute(path) || directory.empty()) return path;
  return directory + L'\\' + path;
}

enum class Kind { kFolder, kFile };

// The kind has to match as well: a folder named app.so does not count as the library file.
bool Exists(const std::wstring& path, Kind kind) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  bool is_folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return is_folder == (kind == Kind::kFolder);
}

bool CopyProperties(const FlutterDesktopEngineProperties& properties,
                    StartParameters* start) {
  if (properties.assets_path == nullptr ||
      properties.icu_data_path == nullptr ||
      properties.aot_library_path == nullptr) {
    std::fprintf(stderr, "stand-in engine: a bundle path is absent\n");
    return false;
  }
  // A null array is fine with a count of 0. Negative counts must be stopped here, because
  // reserve() below takes an unsigned size and would throw on the huge value they turn into.
  if (properties.dart_entrypoint_argc < 0 ||
      (properties.dart_entrypoint_argc > 0 &&
       properties.dart_entrypoint_argv == nullptr)) {
    std::fprintf(stderr, "stand-in engine: malformed argument list\n");
    return false;
  }
  start->assets_path = properties.assets_path;
  start->icu_data_path = properties.icu_data_path;
  start->aot_library_path = properties.aot_library_path;
  // A null entrypoint is accepted and leaves the field as it was, which is empty in a fresh
  // StartParameters.
  if (properties.dart_entrypoint != nullptr) {
    start->entrypoint = properties.dart_entrypoint;
  }
  // Kept apart from the count: a present array with count 0 gives true here and an empty list.
  start->arguments_present = properties.dart_entrypoint_argv != nullptr;
  start->arguments.reserve(properties.dart_entrypoint_argc);
  for (int32_t i = 0; i < properties.dart_entrypoint_argc; ++i) {
    const char* argument = properties.dart_entrypoint_argv[i];
    if (argument == nullptr) {
      std::fprintf(stderr, "stand-in engine: argument %d is absent\n", i);
      return false;
    }
    start->arguments.emplace_back(argument);
  }
  std::copy(std::begin(properties.engine_settings),
            std::end(properties.engine_settings),
            std::begin(start->engine_settings));
  return true;
}

bool ResolveBundle(StartParameters* start) {
  const std::wstring directory = base::ExecutableDirectory();
  start->resolved_assets_path = Resolve(directory, start->assets_path);
  start->resolved_icu_data_path = Resolve(directory, start->icu_data_path);
  start->resolved_aot_library_path =
      Resolve(directory, start->aot_library_path);
  // The entries refer to the resolved members instead of copying them. The first item that fails
  // ends the search, so one line is printed even when several are missing.
  const struct {
    const std::wstring& path;
    Kind kind;
    const char* what;
  } required[] = {
      {start->resolved_assets_path, Kind::kFolder, "assets folder"},
      {start->resolved_icu_data_path, Kind::kFile, "ICU data file"},
      {start->resolved_aot_library_path, Kind::kFile, "AOT library file"},
  };
  for (const auto& item : required) {
    if (!Exists(item.path, item.kind)) {
      std::fprintf(stderr, "stand-in engine: missing %s %s\n", item.what,
                   base::WideToUtf8(item.path).c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

bool ReadStartParameters(const FlutterDesktopEngineProperties& properties,
                         StartParameters* start) {
  return CopyProperties(properties, start) && ResolveBundle(start);
}

}  // namespace stand_in
