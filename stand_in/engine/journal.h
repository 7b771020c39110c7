// What the Dart side of one stand-in engine has seen: the messages it
// delivered to the host and the host's answers, the messages the host sent to
// it and whether they were answered, the channels with a host handler, and the
// engine's events. Tests read it through the control interface; it is shared
// by the engine and its messenger record and outlives both while a reader
// holds it, so that what happened during and after the engine's destruction
// can still be read.
//
// Thread-safe: every member may be called from any thread.

#ifndef STAND_IN_ENGINE_JOURNAL_H_
#define STAND_IN_ENGINE_JOURNAL_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "stand_in/protocol/optional_bytes.h"

namespace stand_in {

enum class ResponseState {
  kPending,    // delivered to the host's handler, not answered yet
  kAnswered,   // the host answered; see `response`
  kUnhandled,  // no handler on the channel; the engine answered empty itself
};

// A message from the Dart side to the host.
struct DeliveredMessage {
  uint64_t sequence = 0;  // the engine's own number, unique per engine
  int64_t id = 0;         // chosen by the Dart side; may repeat
  std::string channel;
  ResponseState state = ResponseState::kPending;
  OptionalBytes response;
};

// A message from the host to the Dart side.
struct HostMessage {
  int64_t id = 0;  // chosen by the engine, unique per engine
  std::string channel;
  OptionalBytes bytes;
  bool expects_reply = false;
  bool answered = false;  // a reply was delivered to the host
};

struct Event {
  std::string name;
  std::string detail;
};

// The entrypoint and its arguments as the engine received them.
struct StartRecord {
  std::string entrypoint;
  std::vector<std::string> arguments;
  bool arguments_present = false;  // the argument array pointer was present
};

class Journal {
 public:
  // Settled records beyond this many are forgotten oldest first, so that a
  // long run does not keep every message.
  static constexpr size_t kMaxRecords = 1 << 14;

  Journal() = default;
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  void RecordStart(StartRecord start);

  void RecordEvent(std::string name, std::string detail = std::string());

  void RecordDelivered(uint64_t sequence, int64_t id,
                       const std::string& channel);
  // Settles the pending delivery with `sequence`.
  void RecordResponse(uint64_t sequence, OptionalBytes response);
  void RecordUnhandled(uint64_t sequence, int64_t id,
                       const std::string& channel);

  void RecordHostMessage(int64_t id, const std::string& channel,
                         OptionalBytes bytes, bool expects_reply);
  void RecordHostMessageAnswered(int64_t id);

  void RecordHandler(const std::string& channel, bool set);
  void ClearHandlers();

  void RecordUnanswered(std::vector<int64_t> ids);

  // Readers. The latest delivery with `id`, or none.
  StartRecord Start() const;
  std::optional<DeliveredMessage> FindDelivered(int64_t id) const;
  std::vector<HostMessage> HostMessages() const;
  std::vector<std::string> Channels() const;  // sorted
  std::vector<Event> Events() const;
  std::vector<int64_t> Unanswered() const;

 private:
  DeliveredMessage* FindPendingLocked(uint64_t sequence);
  void TrimLocked();

  mutable std::mutex mutex_;
  StartRecord start_;                       // Guarded by mutex_.
  std::deque<DeliveredMessage> delivered_;  // Guarded by mutex_.
  std::deque<HostMessage> host_messages_;   // Guarded by mutex_.
  std::set<std::string> channels_;          // Guarded by mutex_.
  std::vector<Event> events_;               // Guarded by mutex_.
  std::vector<int64_t> unanswered_;         // Guarded by mutex_.
};

}  // namespace stand_in

#endif  // STAND_IN_ENGINE_JOURNAL_H_
