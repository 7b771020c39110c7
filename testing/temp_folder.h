// Test helpers: a fresh folder under the system's temporary folder, and one
// that is the process's current directory meanwhile. Both trees.
//
//   test::TempFolder folder("velmo-launch-");
//   WriteWholeFile(folder.path() / "input.txt", "...");

#ifndef TESTING_TEMP_FOLDER_H_
#define TESTING_TEMP_FOLDER_H_

#include <filesystem>
#include <string>

namespace test {

// The folder "<prefix><process id>-<n>", made fresh and removed with
// everything in it when the object ends. A folder that cannot be made throws,
// which fails the test with the reason.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix = "velmo-test-");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A TempFolder that is the process's current directory while the object
// lives; the previous current directory comes back at the end. Files left in
// it go with the folder. Not for tests that change the current directory from
// several threads.
class TempWorkingDirectory {
 public:
  explicit TempWorkingDirectory(const std::string& prefix = "velmo-cwd-");
  ~TempWorkingDirectory();
  TempWorkingDirectory(const TempWorkingDirectory&) = delete;
  TempWorkingDirectory& operator=(const TempWorkingDirectory&) = delete;

  const std::filesystem::path& path() const { return folder_.path(); }

 private:
  TempFolder folder_;
  const std::filesystem::path previous_;
};

}  // namespace test

#endif  // TESTING_TEMP_FOLDER_H_
