/*
 * Keeps the history of one engine's traffic under a single mutex. Deliveries and host messages are
 * appended first and may be settled later, by sequence or by id; trimming drops settled ones from
 * the old end. Readers get copies, so they need no lock while they look at them. The methods
 * ending in Locked expect the caller to hold the mutex, which is not recursive.
 */
#include "stand_in/engine/journal.h"

#include <algorithm>
#include <utility>

namespace stand_in {

void Journal::RecordStart(StartRecord start) {
  std::lock_guard<std::mutex> lock(mutex_);
  start_ = std::move(start);
}

StartRecord Journal::Start() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return start_;
}

void Journal::RecordEvent(std::string name, std::string detail) {
  std::lock_guard<std::mutex> lock(mutex_);
  // With 16384 events stored, the oldest goes before the new one is added, so the count stays at
  // 16384.
  if (events_.size() >= kMaxRecords) events_.erase(events_.begin());
  events_.push_back(Event{std::move(name), std::move(detail)});
}

void Journal::RecordDelivered(uint64_t sequence, int64_t id,
                              const std::string& channel) {
  std::lock_guard<std::mutex> lock(mutex_);
  DeliveredMessage& message = delivered_.emplace_back();
  message.sequence = sequence;
  message.id = id;
  message.channel = channel;
  TrimLocked();
}

// Needs an earlier RecordDelivered with the same sequence. An unknown sequence, or a second
// response to one already answered, changes nothing.
void Journal::RecordResponse(uint64_t sequence, OptionalBytes response) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (DeliveredMessage* message = FindPendingLocked(sequence)) {
    message->state = ResponseState::kAnswered;
    message->response = std::move(response);
  }
}

// The record is settled from the start, so trimming may drop it without waiting for a response.
void Journal::RecordUnhandled(uint64_t sequence, int64_t id,
                              const std::string& channel) {
  std::lock_guard<std::mutex> lock(mutex_);
  DeliveredMessage& message = delivered_.emplace_back();
  message.sequence = sequence;
  message.id = id;
  message.channel = channel;
  message.state = ResponseState::kUnhandled;
  TrimLocked();
}

void Journal::RecordHostMessage(int64_t id, const std::string& channel,
                                OptionalBytes bytes, bool expects_reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  HostMessage& message = host_messages_.emplace_back();
  message.id = id;
  message.channel = channel;
  message.bytes = std::move(bytes);
  message.expects_reply = expects_reply;
  TrimLocked();
}

// An id that is not in the list, for example because its message was trimmed, is ignored.
void Journal::RecordHostMessageAnswered(int64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = host_messages_.rbegin(); it != host_messages_.rend(); ++it) {
    if (it->id == id) {
      it->answered = true;
      return;
    }
  }
}

void Journal::RecordHandler(const std::string& channel, bool set) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (set) {
    channels_.insert(channel);
  } else {
    channels_.erase(channel);
  }
}

void Journal::ClearHandlers() {
  std::lock_guard<std::mutex> lock(mutex_);
  channels_.clear();
}

// Adds to the ids of earlier calls; duplicates stay, and TrimLocked leaves this list alone.
void Journal::RecordUnanswered(std::vector<int64_t> ids) {
  std::lock_guard<std::mutex> lock(mutex_);
  unanswered_.insert(unanswered_.end(), ids.begin(), ids.end());
}

std::optional<DeliveredMessage> Journal::FindDelivered(int64_t id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = delivered_.rbegin(); it != delivered_.rend(); ++it) {
    if (it->id == id) return *it;
  }
  return std::nullopt;
}

std::vector<HostMessage> Journal::HostMessages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::vector<HostMessage>(host_messages_.begin(), host_messages_.end());
}

std::vector<std::string> Journal::Channels() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::vector<std::string>(channels_.begin(), channels_.end());
}

std::vector<Event> Journal::Events() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

std::vector<int64_t> Journal::Unanswered() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return unanswered_;
}

// The pointer leads into delivered_ and may be used only while the lock is held, since a later
// trim can remove the record.
DeliveredMessage* Journal::FindPendingLocked(uint64_t sequence) {
  for (auto it = delivered_.rbegin(); it != delivered_.rend(); ++it) {
    if (it->sequence == sequence && it->state == ResponseState::kPending) {
      return &*it;
    }
  }
  return nullptr;
}

// Each loop stops at an unsettled record at the front, so a list can exceed the limit: with 16385
// deliveries and the oldest still pending, none is removed, even if all the others are answered.
// Answering it does not trim; the next message recorded does. A host message that expects no reply
// counts as settled at once.
void Journal::TrimLocked() {
  while (delivered_.size() > kMaxRecords &&
         delivered_.front().state != ResponseState::kPending) {
    delivered_.pop_front();
  }
  while (host_messages_.size() > kMaxRecords &&
         (host_messages_.front().answered ||
          !host_messages_.front().expects_reply)) {
    host_messages_.pop_front();
  }
}

}  // namespace stand_in
