#include "stand_in/peer/heartbeat_files.h"

#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "stand_in/peer/heartbeat_log_generated.h"
#include "stand_in/peer/unique_fd.h"

namespace stand_in {
namespace {

namespace fbs = firebase::heartbeat::fbs;

// The runtime's verifier limits.
constexpr flatbuffers::uoffset_t kMaxDepth = 64;
constexpr flatbuffers::uoffset_t kMaxTables = 1000000;

std::string TextOf(const flatbuffers::String* text) {
  return text == nullptr ? std::string() : text->str();
}

// Escapes glob's special characters so that `text` matches only itself.
std::string GlobLiteral(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      escaped += '\\';
    }
    escaped += c;
  }
  return escaped;
}

}  // namespace

bool ReadHeartbeatLog(const uint8_t* data, size_t size, HeartbeatContent* out) {
  static const uint8_t kNoBytes = 0;
  if (data == nullptr) data = &kNoBytes;
  flatbuffers::Verifier verifier(data, size, kMaxDepth, kMaxTables,
                                 /*check_alignment=*/true);
  if (!fbs::VerifyHeartbeatLogBuffer(verifier)) return false;
  const fbs::HeartbeatLog* log = fbs::GetHeartbeatLog(data);
  HeartbeatContent content;
  content.last_date = TextOf(log->last_date());
  if (const auto* entries = log->entries()) {
    content.entries.reserve(entries->size());
    for (const fbs::HeartbeatEntry* entry : *entries) {
      HeartbeatEntryContent read;
      read.user_agent = TextOf(entry->user_agent());
      if (const auto* dates = entry->dates()) {
        read.dates.reserve(dates->size());
        for (const flatbuffers::String* date : *dates) {
          read.dates.push_back(TextOf(date));
        }
      }
      content.entries.push_back(std::move(read));
    }
  }
  *out = std::move(content);
  return true;
}

std::string HeartbeatFileName(std::string_view app_name) {
  static constexpr std::string_view kRemoved = "/\\?%*:|\"<>.,;=";
  std::string name = "heartbeats-";
  name.reserve(name.size() + app_name.size());
  // The id is "." followed by the app name; the full stop is removed too.
  for (char c : app_name) {
    if (kRemoved.find(c) == std::string_view::npos) name += c;
  }
  return name;
}

std::vector<std::string> HeartbeatDirectories(const std::string& wine_prefix) {
  const std::string pattern = GlobLiteral(wine_prefix) +
                              "/drive_c/users/*/AppData/Local/"
                              "firebase-heartbeat";
  std::vector<std::string> directories;
  glob_t found = {};
  if (::glob(pattern.c_str(), GLOB_ONLYDIR, nullptr, &found) == 0) {
    for (size_t i = 0; i < found.gl_pathc; ++i) {
      // GLOB_ONLYDIR is only a hint: files may match too.
      struct stat info;
      if (::stat(found.gl_pathv[i], &info) == 0 && S_ISDIR(info.st_mode)) {
        directories.emplace_back(found.gl_pathv[i]);
      }
    }
  }
  ::globfree(&found);
  return directories;
}

std::string WinePrefix() {
  if (const char* prefix = std::getenv("WINEPREFIX"); prefix && *prefix) {
    return prefix;
  }
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.wine";
}

std::string TodayUtc() {
  const std::time_t now = std::time(nullptr);
  std::tm parts = {};
  char text[32] = {};
  if (::gmtime_r(&now, &parts) == nullptr ||
      std::strftime(text, sizeof(text), "%Y-%m-%d", &parts) == 0) {
    return {};
  }
  return text;
}

bool ReadWholeFile(const std::string& path, size_t max_size,
                   std::vector<uint8_t>* bytes, std::string* error) {
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat info;
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    *error = path + " is not a regular file";
    return false;
  }
  if (static_cast<uint64_t>(info.st_size) > max_size) {
    *error = path + " holds more than " + std::to_string(max_size) + " bytes";
    return false;
  }
  // Read to the end, whatever the size was when opened, but never more than
  // one byte past the limit.
  bytes->resize(static_cast<size_t>(info.st_size) + 1);
  size_t total = 0;
  for (;;) {
    if (total == bytes->size()) {
      if (total > max_size) break;
      bytes->resize(std::min(max_size + 1, 2 * total));
    }
    const ssize_t got =
        ::read(file.get(), bytes->data() + total, bytes->size() - total);
    if (got < 0) {
      if (errno == EINTR) continue;
      *error = "cannot read " + path + ": " + std::strerror(errno);
      return false;
    }
    if (got == 0) break;
    total += static_cast<size_t>(got);
  }
  if (total > max_size) {
    *error = path + " holds more than " + std::to_string(max_size) + " bytes";
    return false;
  }
  bytes->resize(total);
  return true;
}

}  // namespace stand_in
