/*
 * Checks when an ended web process leads to a reload and when to the error page, and what that
 * page contains. The times are passed in as offsets from one start point, so a minute's gap needs
 * no waiting.
 */
#include "platform/web_process_recovery.h"

#include <gtest/gtest.h>

namespace sorabel::platform {
namespace {

using namespace std::chrono_literals;
using Action = WebProcessRecovery::Action;

// Ends of the web process at the given seconds after start, and what each one does.
TEST(WebProcessRecovery, ReloadsUnlessTheLastEndWasWithinAMinute) {
  struct Case {
    const char* name;
    std::vector<int> seconds;
    std::vector<Action> expected;
  };
  // The minute is exclusive: an end 59 seconds after the previous one shows the error page, one at
  // 60 reloads.
  const Case cases[] = {
      {"first end", {0}, {Action::ReloadPanel}},
      {"second within a minute", {0, 59}, {Action::ReloadPanel, Action::ShowErrorPage}},
      {"second after a minute", {0, 60}, {Action::ReloadPanel, Action::ReloadPanel}},
      // Each end counts from the one before, the error page's reload included.
      {"a crashing page again after the error page",
       {0, 10, 30},
       {Action::ReloadPanel, Action::ShowErrorPage, Action::ShowErrorPage}},
      {"rare ends keep reloading",
       {0, 100, 200},
       {Action::ReloadPanel, Action::ReloadPanel, Action::ReloadPanel}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The object remembers the previous end, so each case needs a fresh one and must feed its ends
    // in rising order.
    WebProcessRecovery recovery;
    const auto start = WebProcessRecovery::Clock::now();
    std::vector<Action> actions;
    for (int s : c.seconds)
      actions.push_back(recovery.onTerminated(start + std::chrono::seconds(s)));
    EXPECT_EQ(actions, c.expected);
  }
}

TEST(WebProcessRecovery, ErrorPageIsPlainAndLinksBackToThePanel) {
  const std::string page = errorPage("sorabel://localhost/");
  EXPECT_NE(page.find(R"(<a id="reload" class="button" autofocus href="sorabel://localhost/">)"),
            std::string::npos);
  // The way back has to be the plain link above, since the page carries no script.
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_NE(page.find("Muat ulang"), std::string::npos);
  EXPECT_NE(page.find("Reload"), std::string::npos);
}

}  // namespace
}  // namespace sorabel::platform
