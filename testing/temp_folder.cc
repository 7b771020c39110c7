/*
 * Makes uniquely named temporary folders and removes them on destruction; TempWorkingDirectory
 * also enters its folder and leaves it again before the removal.
 */
#include "testing/temp_folder.h"

#include <atomic>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace test {

TempFolder::TempFolder(const std::string& prefix) {
  // Shared by all prefixes; the process id in the name keeps test processes that run at once
  // apart.
  static std::atomic<int> count{0};
  path_ = std::filesystem::temp_directory_path() /
          (prefix + std::to_string(getpid()) + "-" + std::to_string(++count));
  std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

TempWorkingDirectory::TempWorkingDirectory(const std::string& prefix)
    : folder_(prefix), previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(folder_.path());
}

TempWorkingDirectory::~TempWorkingDirectory() {
  // Back out first: a current directory cannot be removed on Windows.
  std::error_code ignored;
  // The member folder_ is destroyed after this body, so its removal comes after the step out.
  std::filesystem::current_path(previous_, ignored);
}

}  // namespace test
