// ChildProcess on POSIX: posix_spawnp, waitpid, and a process descriptor
// (pidfd) that poll() can wait on.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "base/posix_handles.h"
#include "stand_in/peer/child_process.h"

extern char** environ;

namespace stand_in {

struct ChildProcess::Native {
  pid_t pid;
  base::UniqueFd exit_fd;
  int status = 0;  // waitpid status, once ended
};

namespace {

// How often a wait looks at the child when the system offers no process
// descriptor.
constexpr auto kReapInterval = std::chrono::milliseconds(20);

// On a kernel without the call, syscall gives -1, which becomes an empty UniqueFd; Wait then falls
// back to looking every kReapInterval.
base::UniqueFd OpenProcessFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return base::UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
  (void)pid;
  return base::UniqueFd();
#endif
}

// Closes the actions' resources however Start leaves.
class SpawnActions {
 public:
  SpawnActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
  ~SpawnActions() {
    if (ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;

  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
  bool ok_ = false;
};

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::Start(
    const std::vector<std::string>& argv, std::string* error) {
  if (argv.empty()) {
    *error = "no program to start";
    return nullptr;
  }
  SpawnActions actions;
  if (!actions.ok() ||
      posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null",
                                       O_RDONLY, 0) != 0 ||
      posix_spawn_file_actions_adddup2(actions.get(), STDERR_FILENO,
                                       STDOUT_FILENO) != 0) {
    *error = "cannot prepare the start of " + argv[0];
    return nullptr;
  }
  // posix_spawnp wants writable char pointers, so the arguments are copied first. The pointers
  // lead into copies, which must stay unchanged until the spawn returns; the final null ends the
  // list.
  std::vector<std::string> copies = argv;
  std::vector<char*> pointers;
  pointers.reserve(copies.size() + 1);
  for (std::string& arg : copies) pointers.push_back(arg.data());
  pointers.push_back(nullptr);

  pid_t pid = -1;
  const int failure = posix_spawnp(&pid, copies[0].c_str(), actions.get(),
                                   nullptr, pointers.data(), environ);
  // posix_spawnp returns the error number itself and does not report through errno, hence
  // strerror(failure).
  if (failure != 0) {
    *error = "cannot start " + argv[0] + ": " + std::strerror(failure);
    return nullptr;
  }
  return std::unique_ptr<ChildProcess>(new ChildProcess(
      std::unique_ptr<Native>(new Native{pid, OpenProcessFd(pid)})));
}

ChildProcess::ChildProcess(std::unique_ptr<Native> native)
    : native_(std::move(native)) {}

ChildProcess::~ChildProcess() { Kill(); }

int64_t ChildProcess::pid() const { return native_->pid; }

intptr_t ChildProcess::exit_signal() const { return native_->exit_fd.get(); }

// With block false, waitpid gives 0 while the child runs, and the result is false. Once ended_ is
// set the pid is not used again, as it may by then belong to another process.
bool ChildProcess::Reap(bool block) {
  if (ended_) return true;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(native_->pid, &status, block ? 0 : WNOHANG);
    if (done < 0 && errno == EINTR) continue;
    if (done == native_->pid) {
      ended_ = true;
      native_->status = status;
      return true;
    }
    if (done < 0) {
      // Not our child any more (already reaped elsewhere): nothing to wait
      // for.
      ended_ = true;
      // The low byte 0 means a normal exit and the byte above it is the code, so RunToEnd treats
      // an unknown end as a failure.
      native_->status = 0xff00;  // reads as exit code 255
      return true;
    }
    return false;
  }
}

bool ChildProcess::Wait(Deadline deadline) {
  for (;;) {
    // Looks before checking the time, so a child that has ended counts as ended even when the
    // deadline has passed.
    if (Reap(false)) return true;
    const int timeout = MillisecondsLeft(deadline);
    if (timeout == 0) return false;
    if (native_->exit_fd) {
      pollfd entry = {native_->exit_fd.get(), POLLIN, 0};
      // A wake-up or EINTR is not taken as the answer: the loop asks Reap again and works out the
      // time left anew.
      if (::poll(&entry, 1, timeout) < 0 && errno != EINTR) return Reap(false);
    } else {
      // With 50 ms left the sleeps are about 20, 20 and 10 ms, so the wait does not run a whole
      // interval past the deadline.
      const auto slice = std::min<std::chrono::milliseconds>(
          kReapInterval, std::chrono::milliseconds(timeout));
      ::usleep(static_cast<useconds_t>(slice.count() * 1000));
    }
  }
}

void ChildProcess::Kill() {
  if (ended_) return;
  // A child that ended by itself keeps its own status. An unreaped pid cannot be reused, so the
  // signal reaches this child; the blocking Reap afterwards leaves no zombie.
  if (Reap(false)) return;
  ::kill(native_->pid, SIGKILL);
  Reap(true);
}

int ChildProcess::exit_code() const {
  const int status = native_->status;
  // Exit 3 is stored as 0x0300 and gives 3; an end by SIGKILL is stored as 9, is no normal exit
  // and gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ChildProcess::DescribeEnd() const {
  const int status = native_->status;
  if (WIFEXITED(status)) {
    return "exit code " + std::to_string(WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) {
    return "ended by signal " + std::to_string(WTERMSIG(status));
  }
  return "ended";
}

std::string FindInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  std::istringstream entries{std::string(path)};
  std::string directory;
  while (std::getline(entries, directory, ':')) {
    // An empty entry, as in "/usr/bin::/bin", means the current directory.
    if (directory.empty()) directory = ".";
    const std::string candidate = directory + "/" + name;
    struct stat info;
    // Directories pass the X_OK test when they can be searched, so the regular-file test is needed
    // too.
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

}  // namespace stand_in
