// Process on POSIX: posix_spawn (posix_spawnp for a bare name) with the
// three standard streams as the only descriptors the child keeps, waitpid,
// and a process descriptor (pidfd) that poll() can wait on.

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
#include "base/process.h"

// The system headers need not declare this. Start passes it on when the options name no
// environment.
extern char** environ;

namespace base {

// Filled by Start, then owned by the Process, whose end closes both descriptors. Until the child
// is reaped the system does not give `pid` to another process.
struct Process::Native {
  pid_t pid = -1;
  UniqueFd exit_fd;
  UniqueFd output;  // the reading end of a piped standard output
  int status = 0;   // waitpid status, once ended
};

namespace {

// How often a wait looks at the child when the system offers no process
// descriptor.
constexpr auto kReapInterval = std::chrono::milliseconds(20);

// Where the call is unknown or fails, the result is an empty handle, and WaitForEnd falls back to
// short sleeps.
UniqueFd OpenProcessFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
  (void)pid;
  return UniqueFd();
#endif
}

// Destroys the actions however Start leaves.
class SpawnActions {
 public:
  SpawnActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
  ~SpawnActions() {
    // Only actions that were initialised may be destroyed.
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

// Adds the actions that connect the child's descriptor `fd` as `stream`
// says. `pipe_end` is the writing end of the output pipe.
bool AddStream(posix_spawn_file_actions_t* actions, int fd,
               const ChildStream& stream, int pipe_end) {
  constexpr int kWrite = O_WRONLY | O_CREAT | O_TRUNC;
  const bool input = fd == STDIN_FILENO;
  switch (stream.kind) {
    case ChildStream::Kind::kInherit:
      // Without an action the child simply keeps the descriptor it inherits.
      return true;
    case ChildStream::Kind::kNull:
      return posix_spawn_file_actions_addopen(
                 actions, fd, "/dev/null", input ? O_RDONLY : O_WRONLY, 0) == 0;
    case ChildStream::Kind::kFile:
      // The child opens the file during the spawn, so a missing input file shows as a failed
      // start, not as false here. The mode matters only when the file is created.
      return posix_spawn_file_actions_addopen(actions, fd, stream.path.c_str(),
                                              input ? O_RDONLY : kWrite,
                                              0644) == 0;
    case ChildStream::Kind::kPipe:
      // The copy made by dup2 does not carry close-on-exec, so it survives into the program
      // although `pipe_end` itself does not.
      return posix_spawn_file_actions_adddup2(actions, pipe_end, fd) == 0;
    case ChildStream::Kind::kParentError:
      // Descriptor 2 is still the parent's at this point, because Start adds the error stream's
      // action after those of the other two.
      return posix_spawn_file_actions_adddup2(actions, STDERR_FILENO, fd) == 0;
    case ChildStream::Kind::kChildOutput:
      // Descriptor 1 already leads to its final place, because Start adds the output's action
      // first.
      return posix_spawn_file_actions_adddup2(actions, STDOUT_FILENO, fd) == 0;
  }
  return false;
}

// Pointers to `texts` for posix_spawn, ending with null.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  // The pointers lead into the strings themselves, so `texts` must stay alive and unchanged until
  // the spawn has returned.
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

std::unique_ptr<Process> Process::Start(const ProcessOptions& options,
                                        std::string* error) {
  const std::string program = options.program.string();
  if (program.empty()) {
    *error = "no program to start";
    return nullptr;
  }
  using Kind = ChildStream::Kind;
  if (!OptionsFit(options, program, error)) return nullptr;
  auto native = std::make_unique<Native>();
  // Closed when Start returns. If this process kept the writing end, ReadOutput would not see the
  // output end after the child has gone.
  UniqueFd pipe_end;
  if (options.output.kind == Kind::kPipe) {
    int ends[2];
    // Close-on-exec keeps both ends out of other children started meanwhile; a stray writing end
    // there would hold the output open.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
      *error =
          "cannot make a pipe for " + program + ": " + std::strerror(errno);
      return nullptr;
    }
    native->output.reset(ends[0]);
    pipe_end.reset(ends[1]);
  }
  SpawnActions actions;
  // The child carries out the actions in the order they are added. Descriptors from 3 up are
  // closed only after the pipe end has been copied, and the folder changes last, so relative
  // stream paths count from this process's current folder.
  if (!actions.ok() ||
      !AddStream(actions.get(), STDIN_FILENO, options.input, pipe_end.get()) ||
      !AddStream(actions.get(), STDOUT_FILENO, options.output,
                 pipe_end.get()) ||
      !AddStream(actions.get(), STDERR_FILENO, options.error, pipe_end.get()) ||
      // The child keeps its three standard streams and nothing else that this
      // process has open without close-on-exec.
      posix_spawn_file_actions_addclosefrom_np(actions.get(),
                                               STDERR_FILENO + 1) != 0 ||
      (!options.working_directory.empty() &&
       posix_spawn_file_actions_addchdir_np(
           actions.get(), options.working_directory.c_str()) != 0)) {
    *error = "cannot prepare the start of " + program;
    return nullptr;
  }
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
  // An environment that is given but empty leaves the child with no variables; one that is not
  // given leaves this list unused.
  std::vector<std::string> envp =
      options.environment.value_or(std::vector<std::string>());
  std::vector<char*> argv_pointers = Pointers(argv);
  std::vector<char*> envp_pointers = Pointers(envp);
  char** const environment =
      options.environment ? envp_pointers.data() : environ;
  // "env" is searched for in PATH, while "./env" is taken as a path.
  const bool bare_name = program.find('/') == std::string::npos;
  const int failure =
      bare_name ? posix_spawnp(&native->pid, program.c_str(), actions.get(),
                               nullptr, argv_pointers.data(), environment)
                : posix_spawn(&native->pid, program.c_str(), actions.get(),
                              nullptr, argv_pointers.data(), environment);
  // The spawn functions return the error number instead of setting errno.
  if (failure != 0) {
    *error = "cannot start " + program + ": " + std::strerror(failure);
    return nullptr;
  }
  // Even a child that has already ended can be opened here, as it stays known by its pid until it
  // is reaped.
  native->exit_fd = OpenProcessFd(native->pid);
  return std::unique_ptr<Process>(new Process(std::move(native)));
}

Process::Process(std::unique_ptr<Native> native) : native_(std::move(native)) {}

Process::~Process() { Kill(); }

int64_t Process::id() const { return native_->pid; }

int Process::exit_descriptor() const { return native_->exit_fd.get(); }

bool Process::Reap(bool block) {
  // Once reaped, the pid may belong to another process, so it must not be waited for again.
  if (ended()) return true;
  for (;;) {
    int status = 0;
    // With WNOHANG a child that still runs gives 0, which falls through to the false below.
    const pid_t done = ::waitpid(native_->pid, &status, block ? 0 : WNOHANG);
    if (done < 0 && errno == EINTR) continue;
    if (done == native_->pid) {
      native_->status = status;
      // Real exit codes lie between 0 and 255, so kKilled cannot be mistaken for one.
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : kKilled;
      return true;
    }
    if (done < 0) {
      // Not our child any more (reaped elsewhere): nothing to wait for.
      native_->status = 0xff00;  // reads as exit code 255
      // Matches the status set above, so that exit_code() and DescribeEnd() agree.
      exit_code_ = 255;
      return true;
    }
    return false;
  }
}

void Process::WaitForEnd(std::chrono::milliseconds limit) {
  // The descriptor wakes poll as soon as the child ends. The timeout must fit an int, hence the
  // cap of 1 << 30 ms, about 12 days; Wait calls again for longer limits and after an early
  // return.
  if (native_->exit_fd) {
    pollfd entry = {native_->exit_fd.get(), POLLIN, 0};
    ::poll(&entry, 1,
           static_cast<int>(std::min<int64_t>(limit.count(), 1 << 30)));
  } else {
    // A limit below the interval wins: with 5 ms left it sleeps 5, not 20.
    const auto slice =
        std::min<std::chrono::milliseconds>(kReapInterval, limit);
    ::usleep(static_cast<useconds_t>(slice.count() * 1000));
  }
}

void Process::Kill() {
  // A child that has ended is not signalled and keeps its own exit code.
  if (Reap(false)) return;
  ::kill(native_->pid, SIGKILL);
  // Blocks until the child is collected, so that no zombie stays behind.
  Reap(true);
}

std::string Process::DescribeEnd() const {
  // Before Reap has stored a status this is 0 and would read as a normal exit with code 0.
  const int status = native_->status;
  if (WIFEXITED(status)) {
    return "exit code " + std::to_string(WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) {
    return "ended by signal " + std::to_string(WTERMSIG(status));
  }
  return "ended";
}

bool Process::ReadOutput(std::string* text, bool wait) {
  // One call takes at most 4096 bytes, so a caller that wants the whole output repeats it until it
  // returns false.
  if (!native_->output) return false;
  for (;;) {
    pollfd entry = {native_->output.get(), POLLIN, 0};
    const int ready = ::poll(&entry, 1, wait ? -1 : 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    // Reached only without `wait`: nothing is there yet, but the output has not ended.
    if (ready == 0) return true;
    char buffer[4096];
    const ssize_t count = ::read(native_->output.get(), buffer, sizeof(buffer));
    if (count < 0 && errno == EINTR) continue;
    // Zero bytes mean that every writing end is closed and the pipe is empty; a read error is
    // treated as the end too.
    if (count <= 0) return false;
    text->append(buffer, static_cast<size_t>(count));
    return true;
  }
}

std::filesystem::path FindInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  std::istringstream entries{std::string(path)};
  std::string directory;
  while (std::getline(entries, directory, ':')) {
    // An empty entry, as in the middle of "/bin::/usr/bin", stands for the current folder.
    if (directory.empty()) directory = ".";
    const std::string candidate = directory + "/" + name;
    struct stat info;
    // Folders often have the execute bit as well, so the regular-file test is needed besides
    // access.
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

}  // namespace base
