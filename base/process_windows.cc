// Process on Windows: CreateProcessW with a command line that splits back
// into exactly the argument list, inheritable handles for the standard
// streams that the child alone inherits, the process handle to wait on, and a
// job object when asked.

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <sstream>
#include <vector>

#include "base/process.h"
#include "base/utf16.h"
#include "base/win32_error.h"
#include "base/win32_handles.h"
#include "base/windows_command_line.h"

namespace base {

struct Process::Native {
  UniqueKernelHandle process;
  UniqueKernelHandle job;     // when started in a job
  UniqueKernelHandle output;  // the reading end of a piped standard output
  DWORD pid = 0;
  DWORD exit_code = 0;  // once ended
  bool killed = false;
};

namespace {

// The exit code Kill gives the child.
constexpr UINT kKilledExitCode = 0xC000013A;

std::string Failure(const std::string& what) {
  const DWORD code = GetLastError();
  return what + ": " + WideToUtf8(Win32ErrorText(code)) + " (error " +
         std::to_string(code) + ")";
}

// An inheritable handle for the child's stream `which` (a STD_*_HANDLE), as
// `stream` says; `output` is the child's standard output, for kChildOutput,
// and `pipe_end` the writing end of the output pipe. Empty, with `*error`
// set, when it cannot be had.
UniqueKernelHandle StreamHandle(DWORD which, const ChildStream& stream,
                                HANDLE output, HANDLE pipe_end,
                                std::string* error) {
  SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
  const bool input = which == STD_INPUT_HANDLE;
  const auto open = [&](const wchar_t* path, DWORD creation) {
    const HANDLE handle =
        CreateFileW(path, input ? GENERIC_READ : GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, creation,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      *error = Failure("cannot open " + WideToUtf8(path));
      return UniqueKernelHandle();
    }
    return UniqueKernelHandle(handle);
  };
  const auto duplicate = [&](HANDLE handle) {
    UniqueKernelHandle copy;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(),
                         copy.put(), 0, TRUE, DUPLICATE_SAME_ACCESS)) {
      // A stream this process does not have stays closed in the child.
      return UniqueKernelHandle();
    }
    return copy;
  };
  switch (stream.kind) {
    case ChildStream::Kind::kInherit:
      return InheritableStandardHandle(which);
    case ChildStream::Kind::kNull:
      return open(L"NUL", OPEN_EXISTING);
    case ChildStream::Kind::kFile:
      return open(stream.path.c_str(), input ? OPEN_EXISTING : CREATE_ALWAYS);
    case ChildStream::Kind::kPipe: {
      UniqueKernelHandle end = duplicate(pipe_end);
      if (!end) *error = Failure("cannot pass a pipe");
      return end;
    }
    case ChildStream::Kind::kParentError:
      return InheritableStandardHandle(STD_ERROR_HANDLE);
    case ChildStream::Kind::kChildOutput:
      return duplicate(output);
  }
  return {};
}

// A job that kills its processes when its last handle closes.
UniqueKernelHandle CreateKillOnCloseJob() {
  UniqueKernelHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) return {};
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation,
                               &limits, sizeof(limits))) {
    return {};
  }
  return job;
}

// The attribute list that names the only handles a child inherits.
class InheritedHandles {
 public:
  InheritedHandles() = default;
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;

  // Names each of `handles` that is not null, once. False, with the last
  // error set, when the list cannot be made.
  bool Make(std::initializer_list<HANDLE> handles) {
    for (const HANDLE handle : handles) {
      if (handle != nullptr && std::find(handles_.begin(), handles_.end(),
                                         handle) == handles_.end()) {
        handles_.push_back(handle);
      }
    }
    if (handles_.empty()) return true;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    memory_.resize(size);
    const auto list =
        reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(memory_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return false;
    list_.reset(list);
    return UpdateProcThreadAttribute(
               list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
               handles_.size() * sizeof(HANDLE), nullptr, nullptr) != FALSE;
  }

  // None when no handle is named.
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_.get(); }

 private:
  std::vector<HANDLE> handles_;  // the list points into it
  std::vector<char> memory_;     // holds the list
  UniqueProcThreadAttributeList list_;
};

// A CreateProcessW environment block of the "NAME=value" entries.
std::wstring EnvironmentBlock(const std::vector<std::string>& entries) {
  std::wstring block;
  for (const std::string& entry : entries) {
    block += Utf8ToWide(entry);
    block += L'\0';
  }
  block += L'\0';
  return block;
}

// The command line that splits back into `program` and the arguments.
std::wstring CommandLineOf(const ProcessOptions& options,
                           const std::wstring& program) {
  std::vector<std::wstring> arguments;
  if (options.utf16_arguments) {
    arguments = *options.utf16_arguments;
  } else {
    for (const std::string& argument : options.arguments) {
      arguments.push_back(Utf8ToWide(argument));
    }
  }
  return BuildCommandLine(program, arguments);
}

// The child's three standard handles, inheritable; a null one leaves the
// stream closed in the child.
struct StandardHandles {
  UniqueKernelHandle input;
  UniqueKernelHandle output;
  UniqueKernelHandle errors;
};

// Opens the child's standard streams as `options` say, and for a piped
// output the pipe, whose reading end goes to `*pipe_read`. False, with
// `*error` set, when a stream the options name cannot be had.
bool OpenStandardHandles(const ProcessOptions& options, const std::string& name,
                         UniqueKernelHandle* pipe_read,
                         StandardHandles* handles, std::string* error) {
  using Kind = ChildStream::Kind;
  UniqueKernelHandle pipe_end;
  if (options.output.kind == Kind::kPipe) {
    // Not inheritable: the child gets a duplicate of the writing end.
    if (!CreatePipe(pipe_read->put(), pipe_end.put(), nullptr, 1 << 16)) {
      *error = Failure("cannot make a pipe for " + name);
      return false;
    }
  }
  // A stream of this process's own may be absent; the child then goes
  // without.
  const auto may_lack = [](const ChildStream& stream) {
    return stream.kind == Kind::kInherit || stream.kind == Kind::kParentError ||
           stream.kind == Kind::kChildOutput;
  };
  handles->input = StreamHandle(STD_INPUT_HANDLE, options.input, nullptr,
                                pipe_end.get(), error);
  if (!handles->input && options.input.kind != Kind::kInherit) return false;
  handles->output = StreamHandle(STD_OUTPUT_HANDLE, options.output, nullptr,
                                 pipe_end.get(), error);
  if (!handles->output && !may_lack(options.output)) return false;
  handles->errors = StreamHandle(STD_ERROR_HANDLE, options.error,
                                 handles->output.get(), pipe_end.get(), error);
  return handles->errors || may_lack(options.error);
}

// Creates the child's process with `handles` as its standard streams and
// the only handles it inherits: with every inheritable handle of this
// process it would also take those that another thread is passing to a child
// of its own meanwhile, and hold that child's output pipe open until it ends
// itself. Suspended when it is to run in a job.
bool CreateChild(const ProcessOptions& options, const std::string& name,
                 std::wstring command_line, const StandardHandles& handles,
                 PROCESS_INFORMATION* started, std::string* error) {
  InheritedHandles inherited;
  if (!inherited.Make(
          {handles.input.get(), handles.output.get(), handles.errors.get()})) {
    *error = Failure("cannot list the handles " + name + " inherits");
    return false;
  }
  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = handles.input.get();
  startup.StartupInfo.hStdOutput = handles.output.get();
  startup.StartupInfo.hStdError = handles.errors.get();
  startup.lpAttributeList = inherited.get();
  DWORD flags = inherited.get() != nullptr ? EXTENDED_STARTUPINFO_PRESENT : 0;
  std::wstring environment;
  if (options.environment) {
    flags |= CREATE_UNICODE_ENVIRONMENT;
    environment = EnvironmentBlock(*options.environment);
  }
  if (options.in_job) flags |= CREATE_SUSPENDED;
  if (options.debugged) flags |= DEBUG_ONLY_THIS_PROCESS;
  const std::wstring folder = options.working_directory.wstring();
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr,
                      /*bInheritHandles=*/inherited.get() != nullptr, flags,
                      options.environment ? environment.data() : nullptr,
                      folder.empty() ? nullptr : folder.c_str(),
                      &startup.StartupInfo, started)) {
    *error = Failure("cannot start " + name);
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<Process> Process::Start(const ProcessOptions& options,
                                        std::string* error) {
  const std::wstring program = options.program.wstring();
  const std::string name = WideToUtf8(program);
  if (!IsQuotableProgram(program)) {
    *error = "cannot start \"" + name + "\": not a program name";
    return nullptr;
  }
  if (!OptionsFit(options, name, error)) return nullptr;
  auto native = std::make_unique<Native>();
  StandardHandles handles;
  if (!OpenStandardHandles(options, name, &native->output, &handles, error)) {
    return nullptr;
  }
  if (options.in_job) {
    native->job = CreateKillOnCloseJob();
    if (!native->job) {
      *error = Failure("cannot create a job object for " + name);
      return nullptr;
    }
  }
  PROCESS_INFORMATION started = {};
  if (!CreateChild(options, name, CommandLineOf(options, program), handles,
                   &started, error)) {
    return nullptr;
  }
  native->process.reset(started.hProcess);
  native->pid = started.dwProcessId;
  const UniqueKernelHandle thread(started.hThread);
  if (options.in_job) {
    // Resumed once in the job, so that nothing it starts escapes.
    if (!AssignProcessToJobObject(native->job.get(), native->process.get())) {
      *error = Failure("cannot put " + name + " in a job object");
      TerminateProcess(native->process.get(), kKilledExitCode);
      WaitForSingleObject(native->process.get(), INFINITE);
      return nullptr;
    }
    ResumeThread(thread.get());
  }
  return std::unique_ptr<Process>(new Process(std::move(native)));
}

Process::Process(std::unique_ptr<Native> native) : native_(std::move(native)) {}

Process::~Process() { Kill(); }

int64_t Process::id() const { return native_->pid; }

HANDLE Process::handle() const { return native_->process.get(); }

bool Process::Reap(bool block) {
  if (ended()) return true;
  if (WaitForSingleObject(native_->process.get(), block ? INFINITE : 0) !=
      WAIT_OBJECT_0) {
    return false;
  }
  if (!GetExitCodeProcess(native_->process.get(), &native_->exit_code)) {
    native_->exit_code = 255;
  }
  exit_code_ = native_->killed ? kKilled : int64_t{native_->exit_code};
  return true;
}

void Process::WaitForEnd(std::chrono::milliseconds limit) {
  WaitForSingleObject(native_->process.get(),
                      static_cast<DWORD>(std::min<int64_t>(
                          limit.count(), int64_t{INFINITE} - 1)));
}

void Process::Kill() {
  if (Reap(false)) return;
  native_->killed =
      TerminateProcess(native_->process.get(), kKilledExitCode) != FALSE;
  Reap(true);
}

std::string Process::DescribeEnd() const {
  if (native_->killed) return "killed";
  return "exit code " + std::to_string(native_->exit_code);
}

bool Process::ReadOutput(std::string* text, bool wait) {
  if (!native_->output) return false;
  DWORD available = 0;
  if (!PeekNamedPipe(native_->output.get(), nullptr, 0, nullptr, &available,
                     nullptr)) {
    return false;
  }
  if (available == 0 && !wait) return true;
  char buffer[4096];
  DWORD read = 0;
  const DWORD wanted = available == 0
                           ? DWORD{sizeof(buffer)}
                           : std::min<DWORD>(available, DWORD{sizeof(buffer)});
  if (!ReadFile(native_->output.get(), buffer, wanted, &read, nullptr) ||
      read == 0) {
    return false;
  }
  text->append(buffer, read);
  return true;
}

std::filesystem::path FindInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  std::istringstream entries{std::string(path)};
  std::string directory;
  while (std::getline(entries, directory, ';')) {
    if (directory.empty()) continue;
    for (const char* suffix : {"", ".exe"}) {
      const std::wstring candidate =
          Utf8ToWide(directory + "\\" + name + suffix);
      const DWORD attributes = GetFileAttributesW(candidate.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES &&
          (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return candidate;
      }
    }
  }
  return {};
}

}  // namespace base
