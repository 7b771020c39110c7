// Today's date as text, for the heartbeat bookkeeping.
//
// DateProvider is the interface the heartbeat controller asks; tests supply
// their own. DateProviderImpl gives today's date in UTC. Implementations are
// owned by value by their holder (an app keeps one in its private record) and
// are never deleted through the interface.

#ifndef APP_RUNTIME_HEARTBEAT_DATE_PROVIDER_H_
#define APP_RUNTIME_HEARTBEAT_DATE_PROVIDER_H_

#include <string>

namespace firebase {
namespace heartbeat {

class DateProvider {
 public:
  // Today's date, "%Y-%m-%d". Called on the heartbeat controller's worker
  // thread.
  virtual std::string CurrentDate() const = 0;

 protected:
  DateProvider() = default;
  DateProvider(const DateProvider&) = default;
  DateProvider& operator=(const DateProvider&) = default;
  ~DateProvider() = default;
};

// Today's date in UTC, e.g. "2024-03-07". Stateless; callable from any
// thread.
class DateProviderImpl final : public DateProvider {
 public:
  std::string CurrentDate() const override;
};

}  // namespace heartbeat
}  // namespace firebase

#endif  // APP_RUNTIME_HEARTBEAT_DATE_PROVIDER_H_
