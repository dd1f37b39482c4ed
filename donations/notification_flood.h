// The flood rule of desktop notifications: past a few notifications in a short window, the
// rest of that window is held back and told in one summary notification when the window ends.
// A stream of thousands of donations would otherwise start a notification process for each.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "host/host_state.h"

namespace sorabel {

// The clock of the rule, a seam for tests: the time now, and a call of `f` on `executor` at
// a time point (the production one is a steady_timer; a fake fires by hand).
struct FloodClock {
  using TimePoint = std::chrono::steady_clock::time_point;
  std::function<TimePoint()> now;
  std::function<void(const boost::asio::any_io_executor&, TimePoint, std::function<void()>)> at;
};

FloodClock steadyFloodClock();

struct FloodRule {
  std::size_t shownPerWindow = 5;
  std::chrono::steady_clock::duration window = std::chrono::seconds(10);
};

// The summary's title and body for `held` notifications held back, in the panel's language.
struct SummaryTexts {
  std::string title;
  std::string body;
};
SummaryTexts floodSummaryTexts(std::uint64_t held, PanelLanguage language);

// Thread safety: admit() from any thread. A window opens with the first notification while
// none is open and lasts FloodRule::window; its first shownPerWindow notifications are shown,
// the rest counted. At the window's end one summary goes to the notifier of the state that
// held the first of them (if it still exists). A timer runs only while something is held.
class NotificationFlood : public std::enable_shared_from_this<NotificationFlood> {
 public:
  static std::shared_ptr<NotificationFlood> create(FloodRule rule = {},
                                                   FloodClock clock = steadyFloodClock());

  // True: show this notification now. False: it is held and counted into the summary.
  bool admit(const std::shared_ptr<HostState>& state);

 private:
  NotificationFlood(FloodRule rule, FloodClock clock);
  // The summary of window `generation`, unless a newer window has already told it.
  void endWindow(std::uint64_t generation);
  static void tell(const std::weak_ptr<HostState>& state, std::uint64_t held);

  const FloodRule rule_;
  const FloodClock clock_;
  std::mutex mutex_;
  std::uint64_t generation_ = 0;           // GUARDED_BY(mutex_); the window's number
  FloodClock::TimePoint windowEnd_{};      // GUARDED_BY(mutex_)
  bool windowOpen_ = false;                // GUARDED_BY(mutex_)
  std::size_t shown_ = 0;                  // GUARDED_BY(mutex_)
  std::uint64_t held_ = 0;                 // GUARDED_BY(mutex_)
  std::weak_ptr<HostState> summaryState_;  // GUARDED_BY(mutex_); who hears the summary
};

}  // namespace sorabel
