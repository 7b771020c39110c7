/*
 * Builds the path of a heartbeat file from its parts and reads the file under a size limit.
 * `WinePrefix` gives the root, `HeartbeatDirectories` the existing folders below it and
 * `HeartbeatFileName` the name to look for in each. `ReadWholeFile` takes any path and knows
 * nothing of the content. No state is kept between calls, so each call sees the disk as it is
 * then.
 */
#include "stand_in/peer/heartbeat_files.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace stand_in {
std::string HeartbeatFileName(std::string_view app_name) {
  static constexpr std::string_view kRemoved = "/\\?%*:|\"<>.,;=";
  std::string name = "heartbeats-";
  name.reserve(name.size() + app_name.size());
  // The id is "." followed by the app name; the full stop is removed too.
  for (char c : app_name) {
    // Compares single bytes, which leaves UTF-8 intact: the removed characters are ASCII, and the
    // bytes of a multi-byte character are all 0x80 or above.
    if (kRemoved.find(c) == std::string_view::npos) name += c;
  }
  return name;
}

std::vector<std::string> HeartbeatDirectories(const std::string& wine_prefix) {
  namespace fs = std::filesystem;
  std::error_code error;
  std::vector<std::string> directories;
  const fs::path users = fs::u8path(wine_prefix) / "drive_c" / "users";
  // A missing `users` folder sets `error` and gives an empty list. An error while advancing ends
  // the walk and keeps the folders found so far.
  for (fs::directory_iterator user(users, error), end; !error && user != end;
       user.increment(error)) {
    const fs::path folder =
        user->path() / "AppData" / "Local" / "firebase-heartbeat";
    // Kept apart from `error`, so that a user without the folder does not end the loop.
    std::error_code ignored;
    if (fs::is_directory(folder, ignored)) {
      directories.push_back(folder.u8string());
    }
  }
  // The order of a directory iterator is unspecified; sorting makes the result repeatable.
  std::sort(directories.begin(), directories.end());
  return directories;
}

std::string WinePrefix() {
  // An empty `WINEPREFIX` counts as unset.
  if (const char* prefix = std::getenv("WINEPREFIX"); prefix && *prefix) {
    return prefix;
  }
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.wine";
}

bool ReadWholeFile(const std::string& path, size_t max_size,
                   std::vector<uint8_t>* bytes, std::string* error) {
  const std::filesystem::path file = std::filesystem::u8path(path);
  std::error_code status_error;
  if (!std::filesystem::is_regular_file(file, status_error)) {
    *error = status_error
                 ? "cannot open " + path + ": " + status_error.message()
                 : path + " is not a regular file";
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    *error = "cannot open " + path;
    return false;
  }
  // Read to the end, whatever the size was when opened, but never more than
  // one byte past the limit.
  std::error_code size_error;
  const uintmax_t size = std::filesystem::file_size(file, size_error);
  // The extra byte tells a full read from a file with more to come. With 100 bytes and a limit of
  // 100 the buffer is 101, the read stops at 100 and the file is accepted; with a limit of 99 the
  // buffer is 100, gets filled and the file is refused.
  bytes->resize(size_error ? max_size + 1
                           : static_cast<size_t>(
                                 std::min<uintmax_t>(size + 1, max_size + 1)));
  size_t total = 0;
  for (;;) {
    in.read(reinterpret_cast<char*>(bytes->data() + total),
            static_cast<std::streamsize>(bytes->size() - total));
    total += static_cast<size_t>(in.gcount());
    // A read that meets the end of the file sets `failbit` and `eofbit` but not `badbit`, so a
    // short read is no error.
    if (in.bad()) {
      *error = "cannot read " + path;
      return false;
    }
    if (total < bytes->size() || total > max_size) break;
    // Reached only with a full buffer of at least one byte, so doubling makes room each time.
    bytes->resize(std::min(max_size + 1, 2 * total));
  }
  if (total > max_size) {
    *error = path + " holds more than " + std::to_string(max_size) + " bytes";
    return false;
  }
  bytes->resize(total);
  return true;
}

}  // namespace stand_in
