// The engine's start parameters.

#ifndef ENGINE_CLIENT_ENGINE_PROJECT_H_
#define ENGINE_CLIENT_ENGINE_PROJECT_H_

#include <cstdint>
#include <string>
#include <vector>

namespace flutter {

// A plain value, copied into whoever starts the engine. The three paths are
// handed to the engine as they stand (relative paths are the engine's to
// resolve).
class EngineProject {
 public:
  // Builds the paths from one base directory name: the base followed by
  // "\flutter_assets", "\icudtl.dat" and "\app.so", with no separator added
  // and nothing made absolute.
  explicit EngineProject(const std::wstring& base_directory)
      : assets_path_(base_directory + L"\\flutter_assets"),
        icu_data_path_(base_directory + L"\\icudtl.dat"),
        aot_library_path_(base_directory + L"\\app.so") {}

  const std::wstring& assets_path() const { return assets_path_; }
  const std::wstring& icu_data_path() const { return icu_data_path_; }
  const std::wstring& aot_library_path() const { return aot_library_path_; }

  // UTF-8; empty means the default entrypoint.
  const std::string& dart_entrypoint() const { return dart_entrypoint_; }
  void set_dart_entrypoint(std::string entrypoint) {
    dart_entrypoint_ = std::move(entrypoint);
  }

  // UTF-8 arguments for the Dart entrypoint, in order.
  const std::vector<std::string>& dart_entrypoint_arguments() const {
    return dart_entrypoint_arguments_;
  }
  void set_dart_entrypoint_arguments(std::vector<std::string> arguments) {
    dart_entrypoint_arguments_ = std::move(arguments);
  }

  const int32_t* engine_settings() const { return engine_settings_; }

 private:
  std::wstring assets_path_;
  std::wstring icu_data_path_;
  std::wstring aot_library_path_;
  std::string dart_entrypoint_;
  std::vector<std::string> dart_entrypoint_arguments_;
  int32_t engine_settings_[3] = {0, 0, 0};
};

}  // namespace flutter

#endif  // ENGINE_CLIENT_ENGINE_PROJECT_H_
