// Keeps an app's heartbeat file up to date: records today's date under the
// current user agent at most once per day.
//
// RecordDailyHeartbeat returns at once; the work runs on the controller's own
// scheduler worker thread, which starts with the first call. There it reads
// the user agent and today's date, and unless today (or a later date) is
// already recorded, appends today to the agent's dates (keeping the newest
// kMaxDatesPerAgent), sets the file's last date and rewrites the file. The
// read-change-rewrite holds the file's process-wide lock, so controllers
// that share a file do not lose each other's updates.
//
// Ownership: the app owns its controller (in shared ownership) and the date
// provider; the controller keeps references to the logger and the date
// provider, which must outlive it. Destruction waits for a recording in
// progress, runs one that is already due, and joins the worker.
//
// Thread safety: RecordDailyHeartbeat may be called from any thread. The
// destructor must not run on the controller's worker thread.

#ifndef APP_RUNTIME_HEARTBEAT_HEARTBEAT_CONTROLLER_H_
#define APP_RUNTIME_HEARTBEAT_HEARTBEAT_CONTROLLER_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "app_runtime/heartbeat/date_provider.h"
#include "app_runtime/heartbeat/heartbeat_storage.h"
#include "app_runtime/logging/log.h"
#include "app_runtime/threads/scheduler.h"

namespace firebase {
namespace heartbeat {

// Dates kept per user agent; the oldest goes when a new one would exceed it.
inline constexpr std::size_t kMaxDatesPerAgent = 30;

class HeartbeatController {
 public:
  // Builds the storage for `heartbeat_id` (forming the path and creating the
  // file when missing, on this thread) and an idle scheduler.
  HeartbeatController(std::string_view heartbeat_id, LoggerBase& logger,
                      const DateProvider& date_provider);
  ~HeartbeatController() = default;

  HeartbeatController(const HeartbeatController&) = delete;
  HeartbeatController& operator=(const HeartbeatController&) = delete;

  // Schedules today's recording on the worker thread and returns.
  void RecordDailyHeartbeat();

  const HeartbeatStorage& storage() const { return storage_; }

 private:
  // The scheduled work. Runs on the worker thread only.
  void RecordToday();

  const HeartbeatStorage storage_;
  const DateProvider& date_provider_;
  // The last date known to be recorded in the file; only grows. Touched on
  // the worker thread only.
  std::string last_recorded_date_;
  // Declared last so that it is destroyed first: the worker is joined before
  // the fields its work uses go away.
  scheduler::Scheduler scheduler_;
};

}  // namespace heartbeat
}  // namespace firebase

#endif  // APP_RUNTIME_HEARTBEAT_HEARTBEAT_CONTROLLER_H_
