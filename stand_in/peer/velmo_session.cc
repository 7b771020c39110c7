/*
 * Launches velmo.exe, takes the connection it opens back to this process and turns the lines that
 * arrive into state the caller can query. Start has to succeed first, since Write and WaitFor need
 * its connection. WaitFor drives everything after that: it tests the caller's condition, reads one
 * line, hands it to Record, which parses and files it, and tests again. What cannot be used goes
 * to Fault. The recorded state therefore changes only during a wait, and the session's deadline
 * caps each wait and write.
 */
#include "stand_in/peer/velmo_session.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>
#include <variant>

#include "stand_in/peer/system.h"

namespace stand_in {

base::ProcessOptions ChildOptions(const std::vector<std::string>& command) {
  base::ProcessOptions options;
  // An empty command has no front(), so the program is then left unset.
  if (!command.empty()) {
    options.program = std::filesystem::u8path(command.front());
    options.arguments.assign(command.begin() + 1, command.end());
  }
  options.input = base::ChildStream::Null();
  // The child's standard output joins this process's error stream, which keeps our own standard
  // output free of velmo.exe's text.
  options.output = base::ChildStream::ParentError();
  return options;
}

VelmoSession::VelmoSession(SessionOptions options)
    : options_(std::move(options)) {}

// The child process object kills velmo.exe if it still runs.
VelmoSession::~VelmoSession() = default;

bool VelmoSession::Start(const ProgressObserver& progress, std::string* error,
                         bool* timed_out) {
  *timed_out = false;
  namespace fs = std::filesystem;
  std::error_code ignored;
  // Made absolute because WindowsPathOf only puts a drive in front on Linux, which is right only
  // for a path from the root.
  const fs::path exe_path =
      fs::absolute(fs::u8path(options_.bundle_dir) / "velmo.exe", ignored)
          .lexically_normal();
  const std::string exe = exe_path.u8string();
  if (!fs::is_regular_file(exe_path, ignored)) {
    *error = "no velmo.exe in the bundle \"" + options_.bundle_dir +
             "\" (build the Windows tree's target \"bundle\")";
    return false;
  }

  // Listens before the child starts, because the port goes into the child's arguments. The
  // listener is local to this call, so no second connection can be accepted later.
  const std::unique_ptr<PeerListener> listener = PeerListener::Listen(error);
  if (!listener) {
    *error = "cannot listen: " + *error;
    return false;
  }
  peer_argument_ = "--peer=127.0.0.1:" + std::to_string(listener->port());
  progress("listening on 127.0.0.1:" + std::to_string(listener->port()));

  std::vector<std::string> arguments;
  std::string program = exe;
  // With a launcher, that becomes the program and velmo.exe its first argument. The launcher
  // passes that path on, so it must be in Windows form.
  if (!options_.launcher.empty()) {
    program = options_.launcher;
    arguments.push_back(WindowsPathOf(exe));
  }
  arguments.push_back(peer_argument_);
  arguments.insert(arguments.end(), options_.arguments.begin(),
                   options_.arguments.end());
  std::vector<std::string> command;
  if (!WindowsProgramCommand(program, arguments, &command, error)) {
    return false;
  }
  std::string shown;
  // For display only: an argument with a space looks like two here, while the child gets the
  // separate elements.
  for (const std::string& part : command) {
    if (!shown.empty()) shown += ' ';
    shown += part;
  }
  progress("starting " + shown);
  process_ = base::Process::Start(ChildOptions(command), error);
  if (!process_) return false;

  // The process is passed along so that the wait also ends when velmo.exe does, instead of lasting
  // until the deadline. If no connection comes, process_ stays set: started() is true and the
  // caller can still ask how the child ended.
  switch (listener->Accept(options_.deadline, process_.get(), &connection_,
                           error)) {
    case PeerListener::AcceptResult::kAccepted:
      progress("velmo.exe connected (pid " + std::to_string(process_->id()) +
               ")");
      return true;
    case PeerListener::AcceptResult::kTimedOut:
      *timed_out = true;
      *error = "timed out waiting for velmo.exe to connect";
      return false;
    case PeerListener::AcceptResult::kInterrupted:
      *error = "velmo.exe ended before it connected";
      return false;
    case PeerListener::AcceptResult::kFailed:
      *error = "cannot accept the engine's connection: " + *error;
      return false;
  }
  // Reached only by a value outside the enumerators.
  return false;
}

VelmoSession::WaitResult VelmoSession::WaitFor(
    const std::function<bool()>& done, Deadline deadline) {
  // A caller can shorten the session's limit but not extend it.
  deadline = std::min(deadline, options_.deadline);
  std::string line;
  std::string error;
  // Tested before the first read, so a condition that already holds gives kDone even with a closed
  // connection or a deadline in the past.
  while (!done()) {
    if (!connection_) {
      connection_problem_ = "the connection is closed";
      return WaitResult::kEnded;
    }
    switch (connection_->ReadLine(deadline, &line, &error)) {
      case LineConnection::ReadResult::kLine:
        Record(line);
        break;
      case LineConnection::ReadResult::kOverlong:
        // An overlong line costs only itself: it is noted as a fault and the wait goes on.
        Fault(error);
        break;
      case LineConnection::ReadResult::kTimedOut:
        // The connection stays open, so the caller may wait again with a later deadline.
        return WaitResult::kTimedOut;
      case LineConnection::ReadResult::kEnded:
        connection_problem_ = "the engine closed the connection";
        return WaitResult::kEnded;
      case LineConnection::ReadResult::kFailed:
        connection_problem_ = "the connection failed: " + error;
        return WaitResult::kEnded;
    }
  }
  return WaitResult::kDone;
}

bool VelmoSession::Write(const std::string& line, std::string* error) {
  if (!connection_) {
    *error = "the connection is closed";
    return false;
  }
  return connection_->WriteLine(line, options_.deadline, error);
}

bool VelmoSession::HasEvent(std::string_view name) const {
  return std::any_of(
      events_.begin(), events_.end(),
      [name](const EngineEvent& event) { return EventName(event) == name; });
}

void VelmoSession::Fault(const std::string& fault) {
  // Stored first, so the observer already finds it in faults().
  faults_.push_back(fault);
  if (fault_observer_) fault_observer_(fault);
}

void VelmoSession::Record(const std::string& line) {
  EngineLine parsed;
  std::string error;
  if (!ReadEngineLine(line, &parsed, &error)) {
    Fault(error);
    return;
  }
  if (auto* hello = std::get_if<EngineHello>(&parsed)) {
    hello_ = *hello;
  } else if (auto* event = std::get_if<EngineEvent>(&parsed)) {
    if (const auto* set = std::get_if<HandlerSetEvent>(event)) {
      // handlers_ holds the present state and events_ the history: a channel set and then cleared
      // leaves two events and no handler.
      handlers_.insert(set->channel);
    } else if (const auto* cleared = std::get_if<HandlerClearedEvent>(event)) {
      handlers_.erase(cleared->channel);
    }
    events_.push_back(*event);
  } else if (auto* response = std::get_if<EngineResponse>(&parsed)) {
    // Keyed by id, so a second response with the same id replaces the first.
    responses_[response->id] = *response;
  } else if (auto* message = std::get_if<EngineMessage>(&parsed)) {
    messages_.push_back(*message);
  } else if (auto* info = std::get_if<EngineInfo>(&parsed)) {
    infos_[info->id] = info->state;
  } else if (auto* answer = std::get_if<EngineWindowMessage>(&parsed)) {
    window_messages_[answer->id] = *answer;
  } else if (auto* unanswered = std::get_if<EngineUnanswered>(&parsed)) {
    // Each report replaces the one before. The optional tells "no report yet" from a report with
    // an empty list.
    unanswered_ = unanswered->ids;
  } else if (auto* engine_error = std::get_if<EngineError>(&parsed)) {
    Fault("the engine reports: " + engine_error->message);
    // Returns early so that an error line reaches the fault observer only, not the line observer
    // too.
    return;
  }
  if (line_observer_) line_observer_(parsed);
}

}  // namespace stand_in
