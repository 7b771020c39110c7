#include "app_runtime/heartbeat/heartbeat_controller.h"

#include <system_error>
#include <vector>

#include "app_runtime/heartbeat/heartbeat_record.h"
#include "app_runtime/logging/log.h"
#include "app_runtime/sync/mutex.h"
#include "app_runtime/user_agent/library_registry.h"

namespace firebase {
namespace heartbeat {

HeartbeatController::HeartbeatController(std::string_view heartbeat_id,
                                         LoggerBase& logger,
                                         const DateProvider& date_provider)
    : storage_(heartbeat_id, logger), date_provider_(date_provider) {}

void HeartbeatController::RecordDailyHeartbeat() {
  // Heartbeats are best effort: app creation goes on without one.
  try {
    scheduler_.Schedule([this] { RecordToday(); });
  } catch (const std::system_error& error) {
    LogError("Unable to schedule the heartbeat: %s", error.what());
  }
}

void HeartbeatController::RecordToday() {
  const std::string user_agent = GetUserAgent();
  const std::string today = date_provider_.CurrentDate();
  // A provider that cannot tell the date records nothing.
  if (today.empty()) return;
  // Dates compare as byte strings, which orders "%Y-%m-%d" texts by date.
  if (!last_recorded_date_.empty() && last_recorded_date_ >= today) return;

  MutexLock file_lock(storage_.file_lock());
  HeartbeatRecord record;
  if (!storage_.Load(&record)) return;
  if (!record.last_date.empty() && record.last_date >= today) {
    last_recorded_date_ = record.last_date;
    return;
  }
  record.last_date = today;
  std::vector<std::string>& dates = record.agents[user_agent];
  dates.push_back(today);
  if (dates.size() > kMaxDatesPerAgent) dates.erase(dates.begin());
  if (storage_.Save(record)) last_recorded_date_ = today;
}

}  // namespace heartbeat
}  // namespace firebase
