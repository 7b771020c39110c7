// The runtime's per-user directories under the local application data
// folder (FOLDERID_LocalAppData).
//
// None of these functions logs: failures are described in the caller's
// `error` text (replaced, never appended to; null means not wanted) and the
// caller decides what to log.
//
// Thread safety: stateless; callable from any thread.

#ifndef APP_RUNTIME_FILES_APP_DATA_DIR_H_
#define APP_RUNTIME_FILES_APP_DATA_DIR_H_

#include <string>
#include <string_view>
#include <vector>

namespace firebase {

// Returns the UTF-8 path of the directory `app_name` (UTF-8, levels separated
// by "/", no backslashes) under the local application data folder, creating
// every missing level. The path is the folder as the platform returns it
// followed by "/<level>" per level; a name of slashes only yields the folder
// itself. Returns an empty text on failure; levels created before a failing
// one are left in place.
std::string AppDataDir(const char* app_name, std::string* error = nullptr);

// Creates the directory `path`; an existing directory counts as success.
bool MakeDirectory(const std::wstring& path, std::string* error = nullptr);

// Splits `text` at each run of `delimiter`; never yields empty pieces
// ("a//b/" gives "a" and "b"; "", "/" give none).
std::vector<std::string> SplitOnDelimiter(std::string_view text,
                                          char delimiter);

}  // namespace firebase

#endif  // APP_RUNTIME_FILES_APP_DATA_DIR_H_
