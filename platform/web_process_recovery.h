// What the window does when WebKit's web process (which renders the control panel) ends
// unexpectedly: the first time, reload the control panel, which boots again and reads its
// session from storage; a second end within a minute of the one before shows a plain error
// page with a reload button instead, so a page that kills its process at once never loops.
//
// Pure and single-threaded (the main thread uses it); the clock is the caller's.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace sorabel::platform {

class WebProcessRecovery {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Action { ReloadPanel, ShowErrorPage };

  static constexpr std::chrono::seconds kRepeatWindow{60};

  // The web process ended at `now`.
  Action onTerminated(Clock::time_point now);

 private:
  std::optional<Clock::time_point> lastEnd_;
};

// The error page: plain, without scripts of the panel, in both of the panel's languages; its
// button loads `panelAddress` again.
std::string errorPage(std::string_view panelAddress);

}  // namespace sorabel::platform
