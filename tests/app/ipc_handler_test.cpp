// The app's IPC handler: page commands reach the command bridge, and the automation-only
// commands exist only when the app was started with --automation.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <mutex>
#include <string>
#include <vector>

#include "host/host_state.h"
#include "platform/automation_commands.h"
#include "tests/support/recording_sink.h"

namespace sorabel::platform {
namespace {

using test::RecordingSink;

// Every task runs on this test's own io_context, so run() returning means all are done.
struct Host {
  boost::asio::io_context context;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::shared_ptr<HostState> state =
      std::make_shared<HostState>(context.get_executor(), sink, Services{});
};

constexpr const char* kPage = "sorabel://localhost/";
constexpr const char* kBurst = R"({"cmd":"automationBurst","n":3})";
constexpr const char* kBlankKey = R"({"cmd":"session","token":"t","streamKey":"  "})";

TEST(IpcHandler, WithoutAutomationTheBurstCommandDoesNothing) {
  Host host;
  const auto handle = makeIpcHandler(host.state, false);
  handle(kBurst, kPage);
  handle(kBlankKey, kPage);  // a real command still reaches the bridge
  host.context.run();
  EXPECT_EQ(host.sink->scripts(), std::vector<std::string>{R"(SR.onStatus("nokey"))"});
}

TEST(IpcHandler, WithAutomationTheBurstPostsItsEventsInOrder) {
  Host host;
  const auto handle = makeIpcHandler(host.state, true);
  handle(kBurst, kPage);
  handle(R"({"cmd":"automationBurst","n":3})", "https://elsewhere.example/");
  host.context.run();
  EXPECT_EQ(host.sink->scripts(),
            (std::vector<std::string>{"window.__sorabelBurst(0)", "window.__sorabelBurst(1)",
                                      "window.__sorabelBurst(2)"}));
  host.context.restart();
  handle(kBlankKey, kPage);
  host.context.run();
  EXPECT_EQ(host.sink->scripts().back(), R"(SR.onStatus("nokey"))");
}

}  // namespace
}  // namespace sorabel::platform
