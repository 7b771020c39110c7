/*
 * Runs a child program with posix_spawn and collects its exit status with waitpid. The constructor
 * sets id_ only when the spawn succeeds, and the other methods take that as the sign of a child.
 * Wait() polls and stores the code in exit_code_, because a child can be reaped only once; the
 * destructor kills and reaps a child that has no stored code.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "testing/test_process.h"
#include "testing/wait_until.h"

extern char** environ;

namespace test {
namespace {

ExitCode FromStatus(int status) {
  // A program ended by a signal has no exit status and gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Pointers to `texts` for posix_spawn, ending with null.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  // The pointers lead into `texts`, which must outlive them and not change.
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

TestProcess::TestProcess(const std::filesystem::path& executable,
                         const ProcessArguments& arguments,
                         const std::filesystem::path& working_directory,
                         const std::filesystem::path& stdout_path,
                         const std::filesystem::path& stderr_path,
                         const std::optional<ProcessEnvironment>& environment)
    : stdout_path_(stdout_path), stderr_path_(stderr_path) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_TRUNC;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, stdout_path.c_str(), kFlags,
                                   0644);
  // Duplicating descriptor 1, opened just before, gives both streams one file offset, so neither
  // overwrites the other.
  if (stderr_path == stdout_path) {
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), kFlags,
                                     0644);
  }
  // File actions run in the order added, so relative output paths still resolve against the
  // parent's directory.
  if (!working_directory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, working_directory.c_str());
  }
  std::vector<std::string> argv = {executable.string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> envp =
      environment ? *environment : std::vector<std::string>();
  std::vector<char*> argv_pointers = Pointers(argv);
  std::vector<char*> envp_pointers = Pointers(envp);
  pid_t pid = 0;
  if (posix_spawn(&pid, executable.c_str(), &actions, nullptr,
                  argv_pointers.data(),
                  environment ? envp_pointers.data() : environ) == 0) {
    id_ = pid;
  }
  posix_spawn_file_actions_destroy(&actions);
}

TestProcess::~TestProcess() {
  // Once reaped, the id may belong to another process, so it must not be signalled.
  if (!started() || exit_code_) return;
  kill(id_, SIGKILL);
  int status = 0;
  waitpid(id_, &status, 0);
}

bool TestProcess::started() const { return id_ > 0; }

std::optional<ExitCode> TestProcess::Wait(std::chrono::milliseconds limit) {
  if (!started()) return std::nullopt;
  WaitUntil(
      [this] {
        // A later call finds the stored code here.
        if (exit_code_) return true;
        int status = 0;
        // With WNOHANG, waitpid gives 0 while the child runs.
        if (waitpid(id_, &status, WNOHANG) != id_) return false;
        exit_code_ = FromStatus(status);
        return true;
      },
      limit);
  return exit_code_;
}

}  // namespace test
