// The fan-out hub: ids, replay after Last-Event-ID within the window, per-key isolation,
// slow pages dropped instead of growing without bound.
#include "server/sse_hub.h"

#include <gtest/gtest.h>

namespace sorabel::server {
namespace {

int countFrames(const std::string& text, const std::string& kind) {
  int n = 0;
  for (auto pos = text.find("event: " + kind + "\n"); pos != std::string::npos;
       pos = text.find("event: " + kind + "\n", pos + 1)) {
    ++n;
  }
  return n;
}

TEST(SseHub, FramesCarryIdKindAndData) {
  SseHub hub(100);
  auto s = hub.subscribe("k", std::nullopt, 0);
  EXPECT_EQ(s->takeFrames(), "retry: 2000\n\n");
  EXPECT_EQ(hub.publish("k", "skip", R"({"kind":"skip"})", 1), 100);
  EXPECT_EQ(s->takeFrames(), "id: 100\nevent: skip\ndata: {\"kind\":\"skip\"}\n\n");
  EXPECT_EQ(s->takeFrames(), "");
}

TEST(SseHub, ReplaysOnlyWhatCameAfterTheLastIdWithinTheWindow) {
  SseHub hub(1);
  const std::int64_t t0 = 1'000'000;
  hub.publish("k", "donation", "{}", t0);                               // id 1, too old later
  hub.publish("k", "skip", "{}", t0 + SseHub::kReplayWindowMs - 1000);  // id 2
  hub.publish("k", "mediaskip", "{}", t0 + SseHub::kReplayWindowMs);    // id 3
  hub.publish("other", "donation", "{}", t0 + SseHub::kReplayWindowMs);
  const std::int64_t later = t0 + SseHub::kReplayWindowMs + 500;

  std::string all = hub.subscribe("k", 0, later)->takeFrames();
  EXPECT_EQ(countFrames(all, "donation"), 0);  // aged out
  EXPECT_EQ(countFrames(all, "skip"), 1);
  EXPECT_EQ(countFrames(all, "mediaskip"), 1);
  std::string after2 = hub.subscribe("k", 2, later)->takeFrames();
  EXPECT_EQ(after2, "retry: 2000\n\nid: 3\nevent: mediaskip\ndata: {}\n\n");
  EXPECT_EQ(hub.subscribe("k", std::nullopt, later)->takeFrames(), "retry: 2000\n\n");
}

TEST(SseHub, WakesTheConnectionAndForgetsUnsubscribedPages) {
  SseHub hub(1);
  auto s = hub.subscribe("k", std::nullopt, 0);
  int wakes = 0;
  s->setWake([&] { ++wakes; });
  EXPECT_EQ(wakes, 1);  // the retry frame is already waiting
  hub.publish("k", "skip", "{}", 0);
  EXPECT_EQ(wakes, 2);
  hub.unsubscribe("k", s);
  EXPECT_EQ(hub.subscriberCount("k"), 0u);
  hub.publish("k", "skip", "{}", 0);
  EXPECT_EQ(wakes, 2);
}

TEST(SseHub, APageThatFallsTooFarBehindIsClosed) {
  SseHub hub(1);
  auto slow = hub.subscribe("k", std::nullopt, 0);
  std::string big(64 * 1024, 'x');
  for (int i = 0; i < 20; ++i)
    hub.publish("k", "donation", big, 0);
  EXPECT_TRUE(slow->closed());
  EXPECT_EQ(slow->takeFrames(), "");
  EXPECT_EQ(hub.subscriberCount("k"), 0u);
}

TEST(SseHub, LimitsPagesPerKey) {
  SseHub hub(1);
  std::vector<std::shared_ptr<SseSubscriber>> pages;
  for (std::size_t i = 0; i < SseHub::kMaxSubscribersPerKey; ++i) {
    pages.push_back(hub.subscribe("k", std::nullopt, 0));
    ASSERT_TRUE(pages.back());
  }
  EXPECT_EQ(hub.subscribe("k", std::nullopt, 0), nullptr);
  EXPECT_NE(hub.subscribe("other", std::nullopt, 0), nullptr);
}

}  // namespace
}  // namespace sorabel::server
