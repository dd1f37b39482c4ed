// Host events posted from any thread reach the loop's thread in posting order, one wake-up per
// burst, and nothing after close.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/glib_event_sink.h"

namespace sorabel::platform {
namespace {

class SinkTest : public ::testing::Test {
 protected:
  SinkTest() : context_(g_main_context_new()) {
    sink_ = GlibEventSink::create(context_, [this](const std::string& s) { seen_.push_back(s); });
  }
  ~SinkTest() override {
    sink_.reset();
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_unref(context_);
  }

  // Runs the loop until `count` scripts were evaluated (or a generous safety limit passed, so
  // a fault fails the test instead of hanging it).
  void runUntil(std::size_t count) {
    GSource* limit = g_timeout_source_new_seconds(20);
    bool expired = false;
    g_source_set_callback(
        limit, [](gpointer flag) { return *static_cast<bool*>(flag) = true, G_SOURCE_REMOVE; },
        &expired, nullptr);
    g_source_attach(limit, context_);
    while (seen_.size() < count && !expired)
      g_main_context_iteration(context_, TRUE);
    g_source_destroy(limit);
    g_source_unref(limit);
    ASSERT_FALSE(expired) << "only " << seen_.size() << " of " << count << " arrived";
  }

  GMainContext* context_;
  std::shared_ptr<GlibEventSink> sink_;
  std::vector<std::string> seen_;
};

TEST_F(SinkTest, ABurstFromSeveralThreadsArrivesInPostingOrderAfterOneWake) {
  constexpr int kThreads = 4, kEach = 500;
  std::mutex order;
  int next = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        std::lock_guard lock(order);  // fixes the posting order the loop must keep
        sink_->post(std::to_string(next++));
      }
    });
  }
  for (auto& t : threads)
    t.join();
  runUntil(kThreads * kEach);
  ASSERT_EQ(seen_.size(), static_cast<std::size_t>(kThreads * kEach));
  for (int i = 0; i < kThreads * kEach; ++i)
    ASSERT_EQ(seen_[i], std::to_string(i));
  EXPECT_EQ(sink_->wakeups(), 1u);
}

TEST_F(SinkTest, PostsMadeWhileEvaluatingComeAfterTheCurrentBatch) {
  auto sink = GlibEventSink::create(context_, [&](const std::string& s) {
    seen_.push_back(s);
    if (s == "a")
      sink_->post("c");
  });
  sink_ = sink;
  sink_->post("a");
  sink_->post("b");
  runUntil(3);
  EXPECT_EQ(seen_, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(sink_->wakeups(), 2u);
}

TEST_F(SinkTest, ThePendingWakeKeepsTheSinkAliveAfterItsLastOwnerLetGo) {
  sink_->post("x");
  sink_.reset();
  runUntil(1);
  EXPECT_EQ(seen_, std::vector<std::string>{"x"});
}

TEST_F(SinkTest, AfterCloseQueuedAndNewScriptsAreDropped) {
  sink_->post("queued");
  sink_->close();
  sink_->post("late");
  while (g_main_context_iteration(context_, FALSE)) {
  }
  EXPECT_TRUE(seen_.empty());
}

}  // namespace
}  // namespace sorabel::platform
