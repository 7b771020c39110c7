#include "stand_in/engine/stand_in_control.h"

#include <windows.h>

#include <memory>
#include <string>
#include <utility>

#include "base/boundary.h"
#include "stand_in/engine/journal.h"
#include "stand_in/engine/plugin_registrar_record.h"
#include "stand_in/engine/stand_in_engine.h"

// The handle behind a StandInJournalRef: one reference to a journal.
struct StandInJournal {
  std::shared_ptr<stand_in::Journal> journal;
};

namespace {

stand_in::StandInEngine* EngineOf(FlutterDesktopEngineRef engine) {
  return reinterpret_cast<stand_in::StandInEngine*>(engine);
}

// Dispatches every message queued for the calling thread. False when a quit
// message came, which is posted again.
bool DispatchQueued() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return false;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return true;
}

}  // namespace

extern "C" {

STAND_IN_EXPORT bool StandInDeliverMessage(FlutterDesktopEngineRef engine,
                                           int64_t id, const char* channel,
                                           const uint8_t* bytes, size_t size) {
  if (engine == nullptr || channel == nullptr ||
      (bytes == nullptr && size != 0)) {
    return false;
  }
  return base::GuardedCall(
      false,
      [&] {
        return EngineOf(engine)->DeliverFromDart(
            id, channel, stand_in::CopyBytes(bytes, size));
      },
      "stand-in control: %s", "StandInDeliverMessage");
}

STAND_IN_EXPORT bool StandInReplyToHostMessage(FlutterDesktopEngineRef engine,
                                               int64_t host_message_id,
                                               const uint8_t* bytes,
                                               size_t size) {
  if (engine == nullptr || (bytes == nullptr && size != 0)) return false;
  return base::GuardedCall(
      false,
      [&] {
        return EngineOf(engine)->ReplyFromDart(
            host_message_id, stand_in::CopyBytes(bytes, size));
      },
      "stand-in control: %s", "StandInReplyToHostMessage");
}

STAND_IN_EXPORT bool StandInPumpUntil(StandInCondition done, void* context,
                                      uint32_t timeout_ms) {
  if (done == nullptr) return DispatchQueued();
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  for (;;) {
    if (done(context)) return true;
    if (!DispatchQueued()) return false;
    if (done(context)) return true;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(deadline - now),
                                QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
}

STAND_IN_EXPORT FlutterDesktopEngineRef StandInGetLatestEngine(void) {
  return reinterpret_cast<FlutterDesktopEngineRef>(
      stand_in::StandInEngine::Latest());
}

STAND_IN_EXPORT uint64_t StandInEngineDestroyCallCount(void) {
  return stand_in::EngineDestroyCalls();
}

STAND_IN_EXPORT uint64_t StandInAbsentEngineCallCount(void) {
  return stand_in::AbsentEngineCalls();
}

STAND_IN_EXPORT bool StandInEngineGetCounters(FlutterDesktopEngineRef engine,
                                              StandInCounters* counters) {
  if (engine == nullptr || counters == nullptr) return false;
  const stand_in::EngineCounters values = EngineOf(engine)->counters();
  counters->frames = values.frames;
  counters->font_reloads = values.font_reloads;
  counters->textures = values.textures;
  counters->registrars = values.registrars;
  return true;
}

STAND_IN_EXPORT bool StandInEngineConsumeNextMessage(
    FlutterDesktopEngineRef engine, UINT message, LRESULT result) {
  if (engine == nullptr) return false;
  EngineOf(engine)->ConsumeNextMessage(message, result);
  return true;
}

STAND_IN_EXPORT bool StandInRegistrarRunDestructionHandler(
    FlutterDesktopPluginRegistrarRef registrar) {
  if (registrar == nullptr || registrar->destruction_handler == nullptr) {
    return false;
  }
  const FlutterDesktopOnPluginRegistrarDestroyed handler =
      registrar->destruction_handler;
  registrar->destruction_handler = nullptr;
  base::GuardedRun([&] { handler(registrar); }, "stand-in control: %s",
                   "StandInRegistrarRunDestructionHandler");
  return true;
}

STAND_IN_EXPORT const char* StandInRegistrarGetPluginName(
    FlutterDesktopPluginRegistrarRef registrar) {
  return registrar == nullptr ? nullptr : registrar->plugin_name.c_str();
}

STAND_IN_EXPORT StandInJournalRef
StandInEngineGetJournal(FlutterDesktopEngineRef engine) {
  if (engine == nullptr) return nullptr;
  return base::GuardedCall(
      StandInJournalRef{},
      [&] {
        return std::make_unique<StandInJournal>(
                   StandInJournal{EngineOf(engine)->journal()})
            .release();
      },
      "stand-in control: %s", "StandInEngineGetJournal");
}

STAND_IN_EXPORT void StandInJournalRelease(StandInJournalRef journal) {
  std::unique_ptr<StandInJournal> owned(journal);
}

STAND_IN_EXPORT StandInResponseState
StandInJournalGetResponse(StandInJournalRef journal, int64_t id,
                          StandInBytesVisitor visit, void* context) {
  if (journal == nullptr) return kStandInNoSuchMessage;
  return base::GuardedCall(
      kStandInNoSuchMessage,
      [&] {
        std::optional<stand_in::DeliveredMessage> message =
            journal->journal->FindDelivered(id);
        if (!message) return kStandInNoSuchMessage;
        switch (message->state) {
          case stand_in::ResponseState::kPending:
            return kStandInResponsePending;
          case stand_in::ResponseState::kUnhandled:
            return kStandInResponseUnhandled;
          case stand_in::ResponseState::kAnswered:
            break;
        }
        if (visit != nullptr) {
          const stand_in::OptionalBytes& bytes = message->response;
          visit(context, stand_in::DataOf(bytes), stand_in::SizeOf(bytes));
        }
        return kStandInResponseAnswered;
      },
      "stand-in control: %s", "StandInJournalGetResponse");
}

STAND_IN_EXPORT void StandInJournalVisitHostMessages(
    StandInJournalRef journal, StandInHostMessageVisitor visit, void* context) {
  if (journal == nullptr || visit == nullptr) return;
  base::GuardedRun(
      [&] {
        for (const stand_in::HostMessage& message :
             journal->journal->HostMessages()) {
          StandInHostMessage view = {};
          view.id = message.id;
          view.channel = message.channel.c_str();
          view.bytes = stand_in::DataOf(message.bytes);
          view.size = stand_in::SizeOf(message.bytes);
          view.expects_reply = message.expects_reply;
          view.answered = message.answered;
          visit(context, &view);
        }
      },
      "stand-in control: %s", "StandInJournalVisitHostMessages");
}

STAND_IN_EXPORT void StandInJournalVisitChannels(StandInJournalRef journal,
                                                 StandInTextVisitor visit,
                                                 void* context) {
  if (journal == nullptr || visit == nullptr) return;
  base::GuardedRun(
      [&] {
        for (const std::string& channel : journal->journal->Channels()) {
          visit(context, channel.c_str());
        }
      },
      "stand-in control: %s", "StandInJournalVisitChannels");
}

STAND_IN_EXPORT void StandInJournalVisitEvents(StandInJournalRef journal,
                                               StandInEventVisitor visit,
                                               void* context) {
  if (journal == nullptr || visit == nullptr) return;
  base::GuardedRun(
      [&] {
        for (const stand_in::Event& event : journal->journal->Events()) {
          visit(context, event.name.c_str(), event.detail.c_str());
        }
      },
      "stand-in control: %s", "StandInJournalVisitEvents");
}

STAND_IN_EXPORT int32_t StandInJournalGetArguments(StandInJournalRef journal,
                                                   bool* present,
                                                   StandInTextVisitor visit,
                                                   void* context) {
  if (journal == nullptr) return 0;
  return base::GuardedCall(
      int32_t{0},
      [&] {
        const stand_in::StartRecord start = journal->journal->Start();
        if (present != nullptr) *present = start.arguments_present;
        if (visit != nullptr) {
          for (const std::string& argument : start.arguments) {
            visit(context, argument.c_str());
          }
        }
        return static_cast<int32_t>(start.arguments.size());
      },
      "stand-in control: %s", "StandInJournalGetArguments");
}

STAND_IN_EXPORT void StandInJournalVisitUnanswered(StandInJournalRef journal,
                                                   StandInIdVisitor visit,
                                                   void* context) {
  if (journal == nullptr || visit == nullptr) return;
  base::GuardedRun(
      [&] {
        for (int64_t id : journal->journal->Unanswered()) visit(context, id);
      },
      "stand-in control: %s", "StandInJournalVisitUnanswered");
}

}  // extern "C"
