// The peer's system on Windows: Windows programs run as they are.

#include <windows.h>
// Need the declarations of windows.h.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "base/utf16.h"
#include "base/win32_handles.h"
#include "stand_in/peer/system.h"

namespace stand_in {
namespace {

// The user's local application data folder, with '/' between its parts.
std::string LocalAppData() {
  // The shell allocates the text and leaves it to the caller to free, also when the call fails, so
  // its owner exists before the call.
  base::UniqueCoTaskMemory<wchar_t> path;
  std::string folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr,
                                     path.put()))) {
    folder = base::WideToUtf8(path.get());
  }
  std::replace(folder.begin(), folder.end(), '\\', '/');
  return folder;
}

}  // namespace

bool WindowsProgramCommand(const std::string& program,
                           const std::vector<std::string>& arguments,
                           std::vector<std::string>* command, std::string*) {
  *command = {program};
  // No launcher goes in front here, so this cannot fail and leaves the error text alone.
  command->insert(command->end(), arguments.begin(), arguments.end());
  return true;
}

std::string WindowsPathOf(const std::string& path) { return path; }

std::vector<std::string> HeartbeatFolders() {
  const std::string folder = LocalAppData() + "/firebase-heartbeat";
  // With an error code the check gives false for a folder that is missing or cannot be read,
  // instead of throwing.
  std::error_code ignored;
  if (!std::filesystem::is_directory(std::filesystem::u8path(folder),
                                     ignored)) {
    return {};
  }
  return {folder};
}

std::string HeartbeatPlace() { return "folder " + LocalAppData(); }

std::string TodayUtc() {
  const std::time_t now = std::time(nullptr);
  std::tm parts = {};
  char text[32] = {};
  // gmtime_s takes its arguments in the opposite order to gmtime_r and returns an error number, so
  // zero means success.
  if (gmtime_s(&parts, &now) != 0 ||
      std::strftime(text, sizeof(text), "%Y-%m-%d", &parts) == 0) {
    return {};
  }
  return text;
}

// Ignores main's arguments, which come in the ANSI code page and lose characters it lacks, and
// splits the process's wide command line again to get them as UTF-8.
std::vector<std::string> ProgramArguments(int, char**) {
  int count = 0;
  const base::UniqueLocalMemory<LPWSTR> wide(
      CommandLineToArgvW(GetCommandLineW(), &count));
  std::vector<std::string> arguments;
  // The split gives null on failure; the list is then empty, without even the program's name.
  for (int i = 0; wide && i < count; ++i) {
    arguments.push_back(base::WideToUtf8(wide.get()[i]));
  }
  return arguments;
}

void KeepLineEnds() {
  // In the default text mode the C runtime writes "\n" as "\r\n"; binary mode keeps the output
  // bytes the same as on Linux.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

// Windows has no SIGPIPE: a write to a closed pipe just returns an error.
void IgnoreBrokenPipes() {}

bool HasScreen(std::string*) { return true; }

int64_t ProcessId() { return GetCurrentProcessId(); }

}  // namespace stand_in
