// C++ conveniences over the stand-in engine's control interface, for tests:
// copies of the journal's records as standard types, a pump that waits on a
// callable, the engine's counters, and the start properties of the bundle
// laid out beside the test executable.

#ifndef STAND_IN_ENGINE_TESTING_STAND_IN_TESTING_H_
#define STAND_IN_ENGINE_TESTING_STAND_IN_TESTING_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine_client/flutter_windows.h"
#include "stand_in/engine/stand_in_control.h"

namespace stand_in::testing {

using Bytes = std::vector<uint8_t>;

// A present pointer to `bytes`, also when there are none: an empty vector's
// data() may be absent, which the engine reads as an absent message.
inline const uint8_t* PresentData(const Bytes& bytes) {
  static const uint8_t kNoBytes = 0;
  return bytes.empty() ? &kNoBytes : bytes.data();
}

// Pumps the calling thread's messages until `done` holds or `timeout` passes.
inline bool PumpUntil(
    const std::function<bool()>& done,
    std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
  return StandInPumpUntil(
      [](void* context) {
        return (*static_cast<const std::function<bool()>*>(context))();
      },
      const_cast<std::function<bool()>*>(&done),
      static_cast<uint32_t>(timeout.count()));
}

// Dispatches the messages already queued for the calling thread.
inline void PumpQueued() { StandInPumpUntil(nullptr, nullptr, 0); }

// The properties of an engine over the placeholder bundle beside the test
// executable (data\flutter_assets, data\icudtl.dat, data\app.so), with no
// entrypoint and no arguments.
inline FlutterDesktopEngineProperties BundleProperties() {
  FlutterDesktopEngineProperties properties = {};
  properties.assets_path = L"data\\flutter_assets";
  properties.icu_data_path = L"data\\icudtl.dat";
  properties.aot_library_path = L"data\\app.so";
  properties.dart_entrypoint = "";
  return properties;
}

// The engine's counters; all zero for an absent engine.
inline StandInCounters Counters(FlutterDesktopEngineRef engine) {
  StandInCounters counters = {};
  StandInEngineGetCounters(engine, &counters);
  return counters;
}

inline bool Deliver(FlutterDesktopEngineRef engine, int64_t id,
                    const std::string& channel, const Bytes& bytes) {
  return StandInDeliverMessage(engine, id, channel.c_str(), PresentData(bytes),
                               bytes.size());
}

struct Response {
  StandInResponseState state = kStandInNoSuchMessage;
  std::optional<Bytes> bytes;  // none for an absent pointer
};

struct HostMessage {
  int64_t id = 0;
  std::string channel;
  std::optional<Bytes> bytes;
  bool expects_reply = false;
  bool answered = false;
};

struct Event {
  std::string name;
  std::string detail;
  bool operator==(const Event& other) const {
    return name == other.name && detail == other.detail;
  }
};

// Holds one reference to an engine's journal; usable after the engine is
// destroyed.
class Journal {
 public:
  explicit Journal(FlutterDesktopEngineRef engine)
      : journal_(StandInEngineGetJournal(engine)) {}
  ~Journal() { StandInJournalRelease(journal_); }

  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  Response GetResponse(int64_t id) const {
    Response response;
    response.state = StandInJournalGetResponse(
        journal_, id,
        [](void* context, const uint8_t* bytes, size_t size) {
          auto* out = static_cast<std::optional<Bytes>*>(context);
          if (bytes != nullptr) out->emplace(bytes, bytes + size);
        },
        &response.bytes);
    return response;
  }

  std::vector<HostMessage> HostMessages() const {
    std::vector<HostMessage> messages;
    StandInJournalVisitHostMessages(
        journal_,
        [](void* context, const StandInHostMessage* message) {
          HostMessage copy;
          copy.id = message->id;
          copy.channel = message->channel;
          if (message->bytes != nullptr) {
            copy.bytes.emplace(message->bytes, message->bytes + message->size);
          }
          copy.expects_reply = message->expects_reply;
          copy.answered = message->answered;
          static_cast<std::vector<HostMessage>*>(context)->push_back(
              std::move(copy));
        },
        &messages);
    return messages;
  }

  std::vector<std::string> Channels() const {
    std::vector<std::string> channels;
    StandInJournalVisitChannels(
        journal_,
        [](void* context, const char* channel) {
          static_cast<std::vector<std::string>*>(context)->emplace_back(
              channel);
        },
        &channels);
    return channels;
  }

  std::vector<Event> Events() const {
    std::vector<Event> events;
    StandInJournalVisitEvents(
        journal_,
        [](void* context, const char* name, const char* detail) {
          static_cast<std::vector<Event>*>(context)->push_back(
              Event{name, detail});
        },
        &events);
    return events;
  }

  // The events called `name`, in order.
  std::vector<Event> EventsNamed(const std::string& name) const {
    std::vector<Event> named;
    for (Event& event : Events()) {
      if (event.name == name) named.push_back(std::move(event));
    }
    return named;
  }

  // The entrypoint arguments as the engine received them; `*present` tells
  // whether the argument array pointer was present.
  std::vector<std::string> Arguments(bool* present) const {
    std::vector<std::string> arguments;
    StandInJournalGetArguments(
        journal_, present,
        [](void* context, const char* argument) {
          static_cast<std::vector<std::string>*>(context)->emplace_back(
              argument);
        },
        &arguments);
    return arguments;
  }

  std::vector<int64_t> Unanswered() const {
    std::vector<int64_t> ids;
    StandInJournalVisitUnanswered(
        journal_,
        [](void* context, int64_t id) {
          static_cast<std::vector<int64_t>*>(context)->push_back(id);
        },
        &ids);
    return ids;
  }

 private:
  const StandInJournalRef journal_;
};

}  // namespace stand_in::testing

#endif  // STAND_IN_ENGINE_TESTING_STAND_IN_TESTING_H_
