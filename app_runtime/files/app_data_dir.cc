/*
 * Finds the user's local application data folder and creates a chain of directories below it.
 * AppDataDir checks the name, asks the shell for the folder, splits the name with SplitOnDelimiter
 * and calls MakeDirectory once per level, outermost first, while one growing path collects the
 * levels. The work is done on wide-character paths, with UTF-8 only at the edges. The first
 * failure ends the walk with an empty string.
 */
#include "app_runtime/files/app_data_dir.h"

#include <shlobj.h>

#include "app_runtime/text_conversion.h"
#include "base/library_function.h"
#include "base/no_destructor.h"
#include "base/win32_handles.h"

namespace firebase {
namespace {

void SetError(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
}

// SHGetKnownFolderPath, from shell32.dll loaded the first time a folder is
// asked for: a program that creates no app never needs the library.
HRESULT GetKnownFolderPath(REFKNOWNFOLDERID folder, PWSTR* path) {
  static const base::NoDestructor<
      base::LibraryFunction<decltype(&::SHGetKnownFolderPath)>>
      get_known_folder_path(L"shell32.dll", "SHGetKnownFolderPath");
  // A null function pointer becomes a failed HRESULT, so the caller has a single kind of failure
  // to test for.
  if (get_known_folder_path->get() == nullptr) {
    return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  }
  return get_known_folder_path->get()(folder, 0, nullptr, path);
}

}  // namespace

std::vector<std::string> SplitOnDelimiter(std::string_view text,
                                          char delimiter) {
  std::vector<std::string> pieces;
  // For "a//b/": `start` 0 and `end` 1 give "a", the next `start` is 3 and gives "b", and after
  // that nothing but delimiters remains, so the loop ends.
  std::size_t start = text.find_first_not_of(delimiter);
  while (start != std::string_view::npos) {
    const std::size_t end = text.find(delimiter, start);
    if (end == std::string_view::npos) {
      pieces.emplace_back(text.substr(start));
      break;
    }
    pieces.emplace_back(text.substr(start, end - start));
    start = text.find_first_not_of(delimiter, end);
  }
  return pieces;
}

bool MakeDirectory(const std::wstring& path, std::string* error) {
  if (::CreateDirectoryW(path.c_str(), nullptr)) return true;
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    // Something of that name exists, which may also be a file; only a directory counts as success.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      SetError(error, "Could not create directory " + NativeToUtf8(path));
      return false;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
    SetError(error, "Could not create directory " + NativeToUtf8(path) +
                        ": non-directory already exists");
    return false;
  }
  SetError(error, "Could not create directory " + NativeToUtf8(path));
  return false;
}

std::string AppDataDir(const char* app_name, std::string* error) {
  if (app_name == nullptr || app_name[0] == '\0') {
    SetError(error, "AppDataDir failed: no app_name provided");
    return std::string();
  }
  const std::string_view name(app_name);
  // Refused before anything is created, so "a/b\c" does not leave "a" behind.
  if (name.find('\\') != std::string_view::npos) {
    SetError(error,
             "AppDataDir failed: app_name should not contain backward slashes");
    return std::string();
  }

  std::wstring path;
  {
    base::UniqueCoTaskMemory<wchar_t> folder;
    const HRESULT result =
        GetKnownFolderPath(FOLDERID_LocalAppData, folder.put());
    if (FAILED(result)) {
      SetError(error,
               "Failed to find the local application data directory (error "
               "code: " +
                   std::to_string(static_cast<long>(result)) + ")");
      return std::string();
    }
    if (folder) path = folder.get();
  }
  if (path.empty()) return std::string();

  // CreateDirectoryW makes only the last level of a path, so each level has to exist before the
  // next is appended.
  for (const std::string& piece : SplitOnDelimiter(name, '/')) {
    path += L'/';
    path += Utf8ToNative(piece);
    if (!MakeDirectory(path, error)) return std::string();
  }
  return NativeToUtf8(path, error);
}

}  // namespace firebase
