// The fan-out hub: ids, replay after Last-Event-ID within the window, per-key isolation,
// slow pages dropped instead of growing without bound.
#include "server/live/sse_hub.h"

#include <gtest/gtest.h>

namespace sorabel::server {
namespace {

// What the page would receive, as one text.
std::string take(const std::shared_ptr<SseSubscriber>& s) {
  std::string out;
  for (const auto& f : s->takeFrames())
    out += *f;
  return out;
}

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
  EXPECT_EQ(take(s), "retry: 2000\n\n");
  EXPECT_EQ(hub.publish("k", "skip", R"({"kind":"skip"})", 1), 100);
  EXPECT_EQ(take(s), "id: 100\nevent: skip\ndata: {\"kind\":\"skip\"}\n\n");
  EXPECT_EQ(take(s), "");
}

TEST(SseHub, ReplaysOnlyWhatCameAfterTheLastIdWithinTheWindow) {
  SseHub hub(1);
  const std::int64_t t0 = 1'000'000;
  hub.publish("k", "donation", "{}", t0);                               // id 1, too old later
  hub.publish("k", "skip", "{}", t0 + SseHub::kReplayWindowMs - 1000);  // id 2
  hub.publish("k", "mediaskip", "{}", t0 + SseHub::kReplayWindowMs);    // id 3
  hub.publish("other", "donation", "{}", t0 + SseHub::kReplayWindowMs);
  const std::int64_t later = t0 + SseHub::kReplayWindowMs + 500;

  std::string all = take(hub.subscribe("k", 0, later));
  EXPECT_EQ(countFrames(all, "donation"), 0);  // aged out
  EXPECT_EQ(countFrames(all, "skip"), 1);
  EXPECT_EQ(countFrames(all, "mediaskip"), 1);
  std::string after2 = take(hub.subscribe("k", 2, later));
  EXPECT_EQ(after2, "retry: 2000\n\nid: 3\nevent: mediaskip\ndata: {}\n\n");
  EXPECT_EQ(take(hub.subscribe("k", std::nullopt, later)), "retry: 2000\n\n");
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
  for (std::size_t i = 0; i * big.size() <= SseLimits{}.maxPendingBytes; ++i)
    hub.publish("k", "donation", big, 0);
  EXPECT_TRUE(slow->closed());
  EXPECT_TRUE(take(slow).empty());
  EXPECT_EQ(hub.subscriberCount("k"), 0u);
}

TEST(SseHub, TheNewestPageOfAKeyGetsInAndTheOldestIsClosed) {
  SseLimits limits;
  limits.maxStreamsPerKey = 3;
  limits.maxStreams = 5;
  SseHub hub(1, limits);
  std::vector<std::shared_ptr<SseSubscriber>> squatters;
  for (int i = 0; i < 3; ++i)
    squatters.push_back(hub.subscribe("k", std::nullopt, 0));
  auto obs = hub.subscribe("k", std::nullopt, 0);
  ASSERT_TRUE(obs);
  EXPECT_TRUE(squatters[0]->closed());
  EXPECT_FALSE(squatters[1]->closed());
  EXPECT_EQ(hub.subscriberCount("k"), 3u);
  hub.unsubscribe("k", squatters[0]);  // the closed page's connection ends
  EXPECT_EQ(hub.streamCount(), 3u);

  // The overall cap refuses new keys' pages, but a key at its own cap still takes its newest.
  ASSERT_TRUE(hub.subscribe("a", std::nullopt, 0));
  ASSERT_TRUE(hub.subscribe("b", std::nullopt, 0));
  EXPECT_EQ(hub.subscribe("c", std::nullopt, 0), nullptr);
  EXPECT_TRUE(hub.subscribe("k", std::nullopt, 0));
  EXPECT_EQ(hub.streamCount(), 5u);
}

TEST(SseHub, AReconnectingPageGetsTheNewestEventsThatFit) {
  SseLimits limits;
  limits.maxPendingBytes = 10 * 1024;
  SseHub hub(1, limits);
  const std::string big(3000, 'x');
  for (int i = 0; i < 10; ++i)
    hub.publish("k", "donation", big, 0);
  auto s = hub.subscribe("k", 0, 0);
  EXPECT_FALSE(s->closed());
  std::string text = take(s);
  EXPECT_EQ(countFrames(text, "donation"), 3);
  EXPECT_NE(text.find("id: 10\n"), std::string::npos);  // the newest
  EXPECT_EQ(text.find("id: 7\n"), std::string::npos);
  EXPECT_LT(text.find("id: 8\n"), text.find("id: 10\n"));  // in order
}

TEST(SseHub, ReplayIsBoundedPerKeyAndInTotal) {
  SseLimits limits;
  limits.replayBytesPerKey = 10 * 1024;
  limits.replayBytesTotal = 25 * 1024;
  limits.maxEventBytes = 5 * 1024;
  SseHub hub(1, limits);
  const std::string kb(1000, 'x');
  for (int i = 0; i < 50; ++i)
    hub.publish("a", "donation", kb, 0);
  EXPECT_LE(hub.replayBytes(), 10u * 1024);
  EXPECT_GE(hub.replayBytes(), 9u * 1024);
  for (const char* key : {"b", "c", "d"}) {
    for (int i = 0; i < 50; ++i)
      hub.publish(key, "donation", kb, 0);
  }
  EXPECT_LE(hub.replayBytes(), 25u * 1024);

  // An event over the size cap reaches the open pages but is not kept.
  auto page = hub.subscribe("e", std::nullopt, 0);
  take(page);
  const std::size_t kept = hub.replayBytes();
  hub.publish("e", "settings", std::string(6 * 1024, 's'), 0);
  EXPECT_EQ(countFrames(take(page), "settings"), 1);
  EXPECT_EQ(hub.replayBytes(), kept);
  EXPECT_EQ(countFrames(take(hub.subscribe("e", 0, 0)), "settings"), 0);

  // Once the window has passed, room is made again.
  hub.publish("f", "donation", kb, SseHub::kReplayWindowMs + 1);
  EXPECT_LE(hub.replayBytes(), 2u * 1024);
}

TEST(SseHub, ClosingAKeyEndsItsPagesAndForgetsItsEvents) {
  SseHub hub(1);
  hub.publish("old", "donation", "{}", 0);
  auto page = hub.subscribe("old", std::nullopt, 0);
  hub.closeKey("old", 0);
  EXPECT_TRUE(page->closed());
  EXPECT_EQ(hub.streamCount(), 0u);
  EXPECT_EQ(hub.replayBytes(), 0u);
  EXPECT_EQ(countFrames(take(hub.subscribe("old", 0, 0)), "donation"), 0);
}

// With a relay the hub delivers nothing itself: events come back through deliver() with the
// relay's ids, and one seen again (a listener reading the log after a reconnect) is dropped.
TEST(SseHub, WithARelayEventsArriveOnlyThroughDeliverAndRepeatsAreDropped) {
  struct Recorder : SseRelay {
    std::vector<std::string> sent;
    std::int64_t relay(const std::string& key, std::string_view kind, std::string_view,
                       std::int64_t) override {
      sent.push_back(key + "/" + std::string(kind));
      return 0;
    }
  } relay;
  SseHub hub(1);
  hub.setRelay(&relay);
  auto s = hub.subscribe("k", std::nullopt, 0);
  take(s);
  hub.publish("k", "skip", "{}", 10);
  EXPECT_EQ(relay.sent, std::vector<std::string>{"k/skip"});
  EXPECT_EQ(take(s), "");

  hub.deliver("k", 500, "skip", "{}", 10, 10);
  hub.deliver("k", 501, "donation", "{}", 11, 11);
  hub.deliver("k", 500, "skip", "{}", 10, 12);  // again, after a reconnect
  hub.deliver("other", 400, "skip", "{}", 12, 12);
  std::string got = take(s);
  EXPECT_EQ(countFrames(got, "skip"), 1);
  EXPECT_EQ(countFrames(got, "donation"), 1);
  EXPECT_NE(got.find("id: 500\n"), std::string::npos);

  // A page that reconnects on this instance replays the relayed events after its id.
  auto again = hub.subscribe("k", 500, 13);
  std::string replay = take(again);
  EXPECT_EQ(replay.find("id: 500\n"), std::string::npos);
  EXPECT_NE(replay.find("id: 501\n"), std::string::npos);

  // Closing a key goes through the relay too, and closes this instance's pages when it returns.
  hub.closeKey("k", 14);
  EXPECT_EQ(relay.sent.back(), "k/" + std::string(SseHub::kKeyClosedKind));
  EXPECT_FALSE(s->closed());
  hub.deliver("k", 502, SseHub::kKeyClosedKind, "{}", 14, 14);
  EXPECT_TRUE(s->closed());
  EXPECT_TRUE(again->closed());
  EXPECT_EQ(hub.streamCount(), 0u);
}

}  // namespace
}  // namespace sorabel::server
