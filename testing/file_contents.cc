/*
 * Reads and writes whole files and lists a folder's files, through Win32 handles on Windows and
 * standard streams elsewhere. Both branches define the same two functions and move bytes without
 * line end translation. The bool overload of ReadWholeFile and FilesIn are common to both.
 */
#include "testing/file_contents.h"

#include <algorithm>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>

#include "base/win32_handles.h"
#else
#include <fstream>
#include <iterator>
#endif

namespace test {

#ifdef _WIN32

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
  base::UniqueFileHandle file(
      CreateFileW(path.c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::nullopt;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.get(), &size)) return std::nullopt;
  std::string contents(static_cast<std::size_t>(size.QuadPart), '\0');
  std::size_t total = 0;
  // ReadFile may deliver less than asked, so the parts are added up. A read of 0 bytes means that
  // the file ended before the size taken above, as when it was cut meanwhile; that gives none
  // instead of a tail of zero bytes.
  while (total < contents.size()) {
    DWORD read = 0;
    if (!ReadFile(file.get(), contents.data() + total,
                  static_cast<DWORD>(contents.size() - total), &read,
                  nullptr) ||
        read == 0) {
      return std::nullopt;
    }
    total += read;
  }
  return contents;
}

bool WriteWholeFile(const std::filesystem::path& path,
                    std::string_view contents) {
  // Share mode 0: the open fails while another handle to the file is open, and nobody else can
  // open it until this one closes.
  base::UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0,
                                          nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  DWORD written = 0;
  return WriteFile(file.get(), contents.data(),
                   static_cast<DWORD>(contents.size()), &written, nullptr) &&
         written == contents.size();
}

#else

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string contents(std::istreambuf_iterator<char>(in),
                       std::istreambuf_iterator<char>{});
  if (in.bad()) return std::nullopt;
  return contents;
}

bool WriteWholeFile(const std::filesystem::path& path,
                    std::string_view contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  // Closing flushes the buffered bytes, so a late write error still reaches the stream's state
  // before it is tested. A failed open shows there too.
  out.close();
  return static_cast<bool>(out);
}

#endif

bool ReadWholeFile(const std::filesystem::path& path, std::string* contents) {
  std::optional<std::string> read = ReadWholeFile(path);
  if (!read) return false;
  *contents = std::move(*read);
  return true;
}

std::vector<std::filesystem::path> FilesIn(
    const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end;
       !error && entry != end; entry.increment(error)) {
    // Kept apart from `error`, so that an entry whose type cannot be read is skipped without
    // ending the listing.
    std::error_code ignored;
    if (entry->is_regular_file(ignored)) files.push_back(entry->path());
  }
  // An error midway drops the files found so far, so a partial list is never returned.
  if (error) return {};
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace test
