/*
 * Decides for each notification whether it is shown or counted, and turns the count into one
 * summary text. admit() makes the decision under the lock and, on the first held notification of a
 * window, asks the clock to call endWindow() at its end. The summary is told either by that call
 * or by an admit() that arrives after the end, whichever takes the count first.
 */
#include "donations/notification_flood.h"

#include <boost/asio/steady_timer.hpp>
#include <utility>

namespace sorabel {

namespace asio = boost::asio;

FloodClock steadyFloodClock() {
  return FloodClock{
      [] { return std::chrono::steady_clock::now(); },
      [](const asio::any_io_executor& executor, FloodClock::TimePoint when,
         std::function<void()> f) {
        auto timer = std::make_shared<asio::steady_timer>(executor, when);
        // The handler holds the timer's last reference, which keeps it alive until it fires;
        // without it the wait would be cancelled at once.
        timer->async_wait([timer, f = std::move(f)](const boost::system::error_code&) { f(); });
      },
  };
}

namespace {

// 1995 -> "1.995" (Indonesian) or "1,995" (English).
std::string grouped(std::uint64_t n, char separator) {
  std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A separator goes in where a multiple of three digits remains: for 1995, at i = 1, three
    // remain.
    if (i != 0 && (digits.size() - i) % 3 == 0)
      out.push_back(separator);
    out.push_back(digits[i]);
  }
  return out;
}

}  // namespace

SummaryTexts floodSummaryTexts(std::uint64_t held, PanelLanguage language) {
  if (language == PanelLanguage::English)
    return {"…and " + grouped(held, ',') + (held == 1 ? " more donation" : " more donations"),
            "All of them are in Sorabel's donation list."};
  return {"…dan " + grouped(held, '.') + " sawer lainnya", "Semuanya ada di daftar sawer Sorabel."};
}

std::shared_ptr<NotificationFlood> NotificationFlood::create(FloodRule rule, FloodClock clock) {
  return std::shared_ptr<NotificationFlood>(new NotificationFlood(rule, std::move(clock)));
}

NotificationFlood::NotificationFlood(FloodRule rule, FloodClock clock)
    : rule_(rule), clock_(std::move(clock)) {}

bool NotificationFlood::admit(const std::shared_ptr<HostState>& state) {
  const auto now = clock_.now();
  std::uint64_t lateSummary = 0;
  std::weak_ptr<HostState> lateState;
  std::uint64_t scheduleFor = 0;
  FloodClock::TimePoint when{};
  bool shown = true;
  {
    std::lock_guard lock(mutex_);
    if (!windowOpen_ || now >= windowEnd_) {
      // A timer that has not fired yet for the window that just ended: tell its summary now,
      // before anything of the new window; the timer then finds a newer generation.
      lateSummary = std::exchange(held_, 0);
      lateState = std::exchange(summaryState_, {});
      // The first window gets number 1, so 0 in scheduleFor can mean that no timer is needed.
      ++generation_;
      windowOpen_ = true;
      windowEnd_ = now + rule_.window;
      shown_ = 0;
    }
    if (shown_ < rule_.shownPerWindow) {
      ++shown_;
    } else {
      shown = false;
      // With 5 shown per window, eight calls show five and hold three; only the sixth sets the
      // timer.
      if (held_++ == 0) {
        summaryState_ = state;
        scheduleFor = generation_;
        when = windowEnd_;
      }
    }
  }
  // Telling and scheduling happen after the lock is released, since endWindow() takes the same
  // non-recursive mutex.
  if (lateSummary != 0)
    tell(lateState, lateSummary);
  if (scheduleFor != 0 && state) {
    std::weak_ptr<NotificationFlood> self = weak_from_this();
    clock_.at(state->executor, when, [self, scheduleFor] {
      if (auto flood = self.lock())
        flood->endWindow(scheduleFor);
    });
  }
  return shown;
}

void NotificationFlood::endWindow(std::uint64_t generation) {
  std::uint64_t held = 0;
  std::weak_ptr<HostState> state;
  {
    std::lock_guard lock(mutex_);
    // A late timer must not take the count of, or close, a newer window.
    if (generation != generation_)
      return;
    held = std::exchange(held_, 0);
    state = std::exchange(summaryState_, {});
    windowOpen_ = false;
  }
  if (held != 0)
    tell(state, held);
}

void NotificationFlood::tell(const std::weak_ptr<HostState>& weak, std::uint64_t held) {
  const auto state = weak.lock();
  if (!state || !state->services.notifier)
    return;
  SummaryTexts texts = floodSummaryTexts(held, state->panelLanguage.load());
  state->services.notifier->showNotification(std::move(texts.title), std::move(texts.body));
}

}  // namespace sorabel
