// Test helper: a fresh folder under the system's temporary directory, named
// "<prefix><process id>-<n>", removed with everything in it when the object
// ends. Works in the native and the Windows trees.

#ifndef ENGINE_CLIENT_TESTING_TEMP_FOLDER_H_
#define ENGINE_CLIENT_TESTING_TEMP_FOLDER_H_

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace flutter::testing {

class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix) {
    static std::atomic<int> count{0};
    path_ = std::filesystem::temp_directory_path() /
            (prefix + std::to_string(getpid()) + "-" +
             std::to_string(++count));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace flutter::testing

#endif  // ENGINE_CLIENT_TESTING_TEMP_FOLDER_H_
