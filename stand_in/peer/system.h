// What velmo-peer needs of the operating system besides processes and
// sockets. One implementation per platform: on Linux (system_posix.cc) the
// Windows programs run under Wine, with its prefix and drive Z:; on Windows
// (system_windows.cc) they run as they are.

#ifndef STAND_IN_PEER_SYSTEM_H_
#define STAND_IN_PEER_SYSTEM_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/process.h"

namespace stand_in {

// The command that runs the Windows program at `program` (a path of this
// system) with `arguments`: under Wine on Linux, as it is on Windows. False,
// with `*error` set to one line, when no Wine is found.
bool WindowsProgramCommand(const std::string& program,
                           const std::vector<std::string>& arguments,
                           std::vector<std::string>* command,
                           std::string* error);

// The start of a child of the peer (velmo.exe, or a helper program such as
// the screenshot tool) running `command`, the program first (looked up in
// PATH when it holds no folder): its standard input is the null device and
// both its output streams go to this process's standard error stream, so that
// the peer's own output stays a clean transcript.
base::ProcessOptions ChildOptions(const std::vector<std::string>& command);

// How a Windows program sees the absolute path `path` of this system: on
// Linux under Wine's drive Z:, on Windows unchanged.
std::string WindowsPathOf(const std::string& path);

// The folders in which the app runtime of velmo.exe keeps its heartbeat
// files, one for each Windows user that has one, and a few words for a
// person saying where they were looked for.
std::vector<std::string> HeartbeatFolders();
std::string HeartbeatPlace();

// Today's date in UTC, "%Y-%m-%d", as the runtime records it.
std::string TodayUtc();

// The program's arguments as UTF-8: `argv` as it is on Linux, the wide
// command line on Windows (whose `argv` is in the ANSI code page).
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Makes the standard output and error streams write '\n' as it is (text
// mode on Windows would write "\r\n"), so that transcripts are the same on
// every platform.
void KeepLineEnds();

// Keeps a reader of the output that goes away from ending this process.
void IgnoreBrokenPipes();

// Whether there is a screen for windows (on Linux: DISPLAY is set); when
// not, `*why` says so for a person.
bool HasScreen(std::string* why);

// This process's id.
int64_t ProcessId();

}  // namespace stand_in

#endif  // STAND_IN_PEER_SYSTEM_H_
