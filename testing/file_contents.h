// Test helper: whole-file reads and writes by path, and the files of a
// folder, in both trees.

#ifndef TESTING_FILE_CONTENTS_H_
#define TESTING_FILE_CONTENTS_H_

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test {

// The whole content of the file at `path`; none when it cannot be opened or
// read. On Windows the file is opened sharing reading, writing and deletion,
// so that the code under test (or a process the test started) may write,
// replace or delete it meanwhile.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);
// The same for conditions: false when the file cannot be read, else true with
// its content in `*contents`.
bool ReadWholeFile(const std::filesystem::path& path, std::string* contents);

// Creates or replaces the file at `path` with `contents`; false when it
// cannot be written completely.
bool WriteWholeFile(const std::filesystem::path& path,
                    std::string_view contents);

// The regular files directly in `folder`, in the order of their paths; none
// when the folder cannot be listed.
std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder);

}  // namespace test

#endif  // TESTING_FILE_CONTENTS_H_
