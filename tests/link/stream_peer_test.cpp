// The StreamClient against an independent WebSocket server (Node's `ws`) on loopback:
// statuses, back-off, keep-alive, frames, the handshake it sends, and cancellation.
#include <gtest/gtest.h>

#include <array>
#include <boost/json/parse.hpp>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "host/runtime.h"
#include "saweria/stream_client.h"
#include "tests/link/support.h"

namespace sorabel {
namespace {

namespace net = boost::asio;
using namespace std::chrono_literals;
using test::Clock;
using test::milliseconds;

class StreamPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::nodeAvailable())
      GTEST_SKIP() << "node with the ws package is not available";
  }
  void TearDown() override { task_.cancel(); }

  test::NodePeer peer(const std::string& mode, const std::vector<std::string>& frames = {}) {
    std::vector<std::string> args{mode};
    args.insert(args.end(), frames.begin(), frames.end());
    auto p = test::NodePeer::start("stream_server.js", args);
    if (!p)
      throw std::runtime_error("stream peer did not start");
    return std::move(*p);
  }

  // Starts the client against the peer; the test keeps only a weak reference to the
  // observer, so its release shows that the task has ended.
  std::shared_ptr<test::RecordingObserver> start(int port, StreamDelays delays,
                                                 std::string key = "key-1") {
    auto observer = std::make_shared<test::RecordingObserver>();
    StreamOptions options;
    options.endpoint = "ws://127.0.0.1:" + std::to_string(port) + "/stream";
    options.delays = delays;
    task_ = startStreamClient(runtime_.executor(), std::move(key), observer, options);
    return observer;
  }

  // Cancels and checks that the task ends well before `before` and reports nothing more.
  void cancelAndExpectSilence(std::shared_ptr<test::RecordingObserver>& observer,
                              milliseconds before) {
    const std::size_t seen = observer->statuses.snapshot().size();
    std::weak_ptr<test::RecordingObserver> weak = observer;
    test::RecordingObserver* raw = observer.get();
    auto keep = observer;  // keep the recorder readable after the task lets go
    observer.reset();
    task_.cancel();
    const auto deadline = Clock::now() + before;
    while (weak.use_count() > 1 && Clock::now() < deadline)
      std::this_thread::sleep_for(5ms);
    EXPECT_EQ(weak.use_count(), 1) << "the cancelled task is still running";
    std::this_thread::sleep_for(before);
    EXPECT_EQ(raw->statuses.snapshot().size(), seen) << "a status followed the cancellation";
    observer = keep;
  }

  Runtime runtime_;  // like the host's: two workers
  TaskHandle task_;
};

// The gap between the i-th "retry" and the "connecting" that follows it.
std::vector<milliseconds> retryWaits(const std::vector<test::Stamped>& s) {
  std::vector<milliseconds> waits;
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i].text == "retry" && s[i + 1].text == "connecting") {
      waits.push_back(std::chrono::duration_cast<milliseconds>(s[i + 1].at - s[i].at));
    }
  }
  return waits;
}

TEST_F(StreamPeerTest, RefusedUpgradeBacksOffByDoubling) {
  auto server = peer("refuse");
  StreamDelays d = test::fastDelays();
  d.firstRetry = 20ms;
  d.maxRetry = 600ms;  // the production ratio 1 : 30
  auto observer = start(server.port(), d);
  ASSERT_TRUE(observer->statuses.waitForCount(16, 10s));
  const auto s = observer->statuses.snapshot();
  for (std::size_t i = 0; i < 16; ++i)
    EXPECT_EQ(s[i].text, i % 2 ? "retry" : "connecting");
  const auto waits = retryWaits(s);
  const long expected[] = {20, 40, 80, 160, 320, 600, 600};
  ASSERT_GE(waits.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE("wait " + std::to_string(i));
    EXPECT_GE(waits[i].count(), expected[i]);
    EXPECT_LT(waits[i].count(), expected[i] + 400);
  }
  // Every attempt really reached the server and was refused there.
  for (int i = 0; i < 8; ++i)
    ASSERT_TRUE(server.lineStartingWith("UPGRADE ", 2s));
}

TEST_F(StreamPeerTest, AcceptThenCloseCyclesWithoutGrowingWaits) {
  auto server = peer("close");
  StreamDelays d = test::fastDelays();
  d.lostWait = 100ms;
  auto observer = start(server.port(), d);
  ASSERT_TRUE(observer->statuses.waitForCount(12, 10s));
  const auto s = observer->statuses.snapshot();
  std::vector<milliseconds> cycle;
  for (std::size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(s[i].text, (std::array<const char*, 3>{"connecting", "connected", "lost"}[i % 3]));
    if (s[i].text == "lost" && i + 1 < s.size()) {
      cycle.push_back(std::chrono::duration_cast<milliseconds>(s[i + 1].at - s[i].at));
    }
  }
  ASSERT_GE(cycle.size(), 3u);
  for (auto gap : cycle) {
    EXPECT_GE(gap.count(), 100);
    EXPECT_LT(gap.count(), 100 + 400);  // a retry delay would add to it and grow
  }
}

// The peer sends a Close frame and holds TCP open, waiting for an answer: the link is lost at
// once, no Close frame goes back (the peer sees TCP end without one: 1006), and we drop the
// socket ourselves after the lost wait instead of waiting for the peer.
TEST_F(StreamPeerTest, ServerCloseIsLostAtOnceWithoutAClosingHandshake) {
  auto server = peer("close");
  StreamDelays d = test::fastDelays();
  d.lostWait = 300ms;
  auto observer = start(server.port(), d);
  ASSERT_TRUE(observer->statuses.waitForCount(3, 5s));
  const auto s = observer->statuses.snapshot();
  EXPECT_EQ(s[1].text, "connected");
  EXPECT_EQ(s[2].text, "lost");
  EXPECT_LT(s[2].at - s[1].at, 1s);
  auto open = server.lineStartingWith("OPEN ", 2s);
  auto closed = server.lineStartingWith("CLOSE ", 3s);
  ASSERT_TRUE(open && closed);
  EXPECT_EQ(closed->substr(0, 11), "CLOSE 1006 ") << "a Close frame was sent back";
  const auto ms = [](const std::string& line) { return std::stoll(line.substr(line.rfind(' '))); };
  EXPECT_GE(ms(*closed) - ms(*open), 250) << "dropped before the lost wait";
  EXPECT_LT(ms(*closed) - ms(*open), 2500) << "the socket was left to the peer";
}

// A peer that answers nothing after the upgrade (a half-open link behind a NAT or a proxy):
// lost within the Ping period plus the Pong deadline, then connected again.
TEST_F(StreamPeerTest, SilentPeerIsLostAfterThePongDeadlineAndReconnected) {
  auto server = peer("mute");
  StreamDelays d = test::fastDelays();
  d.keepAlive = 400ms;
  d.pongDeadline = 600ms;
  auto observer = start(server.port(), d);
  ASSERT_TRUE(observer->statuses.waitForCount(5, 10s));
  const auto s = observer->statuses.snapshot();
  EXPECT_EQ(observer->statuses.texts(), (std::vector<std::string>{"connecting", "connected", "lost",
                                                                  "connecting", "connected"}));
  // The first Ping leaves at once, so its deadline ends the link.
  EXPECT_GE(s[2].at - s[1].at, 600ms);
  EXPECT_LT(s[2].at - s[1].at, 400ms + 600ms + 1000ms);
}

// A peer that answers every Ping late, but within the deadline, keeps the link.
TEST_F(StreamPeerTest, SlowButLivePeerIsKept) {
  auto server = peer("slow", {"700"});
  StreamDelays d = test::fastDelays();
  d.keepAlive = 800ms;
  d.pongDeadline = 1500ms;  // the margin over 700 ms absorbs a loaded machine
  auto observer = start(server.port(), d);
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(server.lineStartingWith("PING ", 3s));
  std::this_thread::sleep_for(800ms);
  EXPECT_EQ(observer->statuses.texts(), (std::vector<std::string>{"connecting", "connected"}));
}

std::size_t openDescriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++n;
  return n;
}

long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:"))
      return std::stol(line.substr(6));
  return -1;
}

// Many short connections leave nothing behind: every socket is closed and memory stays flat.
TEST_F(StreamPeerTest, AcceptThenCloseCyclesLeakNoDescriptorsOrMemory) {
  auto server = peer("close");
  StreamDelays d = test::fastDelays();
  d.lostWait = 1ms;
  {
    // The runtime opens its reactor's descriptors on first use: count after one cycle.
    auto warmUp = start(server.port(), d);
    ASSERT_TRUE(warmUp->statuses.waitForCount(3, 5s));
    cancelAndExpectSilence(warmUp, 100ms);
  }
  const std::size_t before = openDescriptors();
  auto observer = start(server.port(), d);
  constexpr std::size_t kCycles = 300;
  ASSERT_TRUE(observer->statuses.waitForCount(3 * 50, 60s));
  const long earlyKiB = residentKiB();
  ASSERT_TRUE(observer->statuses.waitForCount(3 * kCycles, 120s));
  const long lateKiB = residentKiB();
  cancelAndExpectSilence(observer, 300ms);
  EXPECT_LE(openDescriptors(), before) << "sockets were left open";
  EXPECT_LT(lateKiB - earlyKiB, 4 * 1024) << "memory grew with the connections";
  const auto texts = observer->statuses.texts();
  for (std::size_t i = 0; i < 3 * kCycles; ++i)
    ASSERT_EQ(texts[i], (std::array<const char*, 3>{"connecting", "connected", "lost"}[i % 3]));
}

TEST_F(StreamPeerTest, HangingAcceptIsAbandonedAtTheConnectLimit) {
  auto server = peer("hang");
  StreamDelays d = test::fastDelays();
  d.connectLimit = 300ms;
  d.firstRetry = 5s;
  auto observer = start(server.port(), d);
  ASSERT_TRUE(observer->statuses.waitForCount(2, 5s));
  const auto s = observer->statuses.snapshot();
  EXPECT_EQ(s[0].text, "connecting");
  EXPECT_EQ(s[1].text, "retry");
  const auto took = std::chrono::duration_cast<milliseconds>(s[1].at - s[0].at);
  EXPECT_GE(took.count(), 300);
  EXPECT_LT(took.count(), 300 + 1500);
  EXPECT_TRUE(server.lineStartingWith("TCP", 1s));
}

TEST_F(StreamPeerTest, HandshakeCarriesOnlyTheListedHeadersAndTheKeyUnchanged) {
  auto server = peer("record");
  auto observer = start(server.port(), test::fastDelays(), "a&b=c");
  auto line = server.lineStartingWith("UPGRADE ", 5s);
  ASSERT_TRUE(line);
  const auto request = boost::json::parse(line->substr(8)).as_object();
  EXPECT_EQ(request.at("line").as_string(), "GET /stream?streamKey=a&b=c HTTP/1.1");
  std::map<std::string, std::string> headers;
  const auto& raw = request.at("headers").as_array();
  for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
    std::string name(raw[i].as_string());
    for (auto& ch : name)
      ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    headers[name] = std::string(raw[i + 1].as_string());
  }
  std::vector<std::string> names;
  for (auto& [name, value] : headers)
    names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"connection", "host", "origin", "sec-websocket-key",
                                             "sec-websocket-version", "upgrade"}));
  EXPECT_EQ(headers["host"], "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(headers["origin"], "https://saweria.co");
  EXPECT_EQ(headers["sec-websocket-version"], "13");
  EXPECT_EQ(headers["connection"], "Upgrade");
  EXPECT_EQ(headers["upgrade"], "websocket");
  EXPECT_EQ(headers["sec-websocket-key"].size(), 24u);  // base64 of 16 bytes
  EXPECT_TRUE(observer->statuses.waitFor(
      [](auto& t) {
        return t == std::vector<std::string>{"connecting", "connected"};
      },
      5s));
}

TEST_F(StreamPeerTest, KeepAlivePingsRightAfterConnectingThenPeriodically) {
  auto server = peer("record");
  StreamDelays d = test::fastDelays();
  d.keepAlive = 400ms;
  auto observer = start(server.port(), d);
  // The peer stamps its lines with its own clock (ms): "OPEN <n> <ms>", "PING <len> <ms>".
  const auto stamp = [](const std::string& line) {
    return std::stoll(line.substr(line.rfind(' ')));
  };
  auto open = server.lineStartingWith("OPEN ", 5s);
  ASSERT_TRUE(open);
  std::vector<long long> pings;
  for (int i = 0; i < 4; ++i) {
    auto ping = server.lineStartingWith("PING ", 3s);
    ASSERT_TRUE(ping);
    EXPECT_EQ(ping->substr(0, 7), "PING 0 ");  // empty payload
    pings.push_back(stamp(*ping));
  }
  EXPECT_LT(pings[0] - stamp(*open), 400) << "the first Ping waited for a period";
  for (std::size_t i = 1; i < pings.size(); ++i) {
    EXPECT_GE(pings[i] - pings[i - 1], 300) << "Pings come faster than the period";
  }
  EXPECT_EQ(observer->statuses.texts(), (std::vector<std::string>{"connecting", "connected"}));
}

TEST_F(StreamPeerTest, ServerPingIsAnsweredWithTheSamePayload) {
  auto server = peer("ping");
  StreamDelays d = test::fastDelays();
  d.keepAlive = 10s;
  auto observer = start(server.port(), d);
  auto pong = server.lineStartingWith("PONG ", 5s);
  ASSERT_TRUE(pong);
  EXPECT_EQ(*pong, "PONG hello-42");
}

TEST_F(StreamPeerTest, TextFramesReachTheDecoderInOrder) {
  auto server = peer("send", {"t:ping", R"(t:{"type":"donation","data":[]})", "t:ünïcødé"});
  auto observer = start(server.port(), test::fastDelays());
  ASSERT_TRUE(observer->messages.waitForCount(3, 5s));
  EXPECT_EQ(observer->messages.texts(),
            (std::vector<std::string>{"ping", R"({"type":"donation","data":[]})", "ünïcødé"}));
}

// A text frame that is not UTF-8, or larger than the client's message limit (16 MiB), is a
// read error: the connection is lost and made again, and the frame never reaches the
// decoder.
TEST_F(StreamPeerTest, BadTextFramesLoseTheConnectionAndAreNotDecoded) {
  for (const char* bad : {"bad-utf8", "big"}) {
    SCOPED_TRACE(bad);
    auto server = peer("send", {"t:before", bad, "t:after"});
    auto observer = start(server.port(), test::fastDelays());
    ASSERT_TRUE(
        observer->messages.waitFor([](auto& t) { return !t.empty() && t.back() == "again"; }, 10s));
    EXPECT_EQ(observer->messages.texts(), (std::vector<std::string>{"before", "again"}));
    EXPECT_EQ(
        observer->statuses.texts(),
        (std::vector<std::string>{"connecting", "connected", "lost", "connecting", "connected"}));
    auto closed = server.lineStartingWith("CLOSE ", 2s);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->substr(0, 11), "CLOSE 1006 ") << "a Close frame was sent back";
    task_.cancel();
  }
}

TEST_F(StreamPeerTest, KeyThatIsNotAValidAddressIsInvalidWithoutConnecting) {
  auto server = peer("record");
  std::weak_ptr<test::RecordingObserver> weak;
  {
    auto observer = start(server.port(), test::fastDelays(), "my key");
    weak = observer;
    ASSERT_TRUE(observer->statuses.waitForCount(2, 5s));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(observer->statuses.texts(), (std::vector<std::string>{"connecting", "invalid"}));
  }
  EXPECT_TRUE(weak.expired()) << "the task goes on after invalid";
  EXPECT_FALSE(server.lineStartingWith("UPGRADE ", 300ms)) << "a connection was tried";
}

TEST_F(StreamPeerTest, UnusableEndpointIsInvalid) {
  auto observer = std::make_shared<test::RecordingObserver>();
  StreamOptions options;
  options.endpoint = "ws://192.0.2.1/stream";  // plain ws:// off loopback
  task_ = startStreamClient(runtime_.executor(), "k", observer, options);
  ASSERT_TRUE(observer->statuses.waitForCount(2, 5s));
  EXPECT_EQ(observer->statuses.texts(), (std::vector<std::string>{"connecting", "invalid"}));
}

TEST_F(StreamPeerTest, CancelDuringBackOffEndsAtOnce) {
  auto server = peer("refuse");
  StreamDelays d = test::fastDelays();
  d.firstRetry = 3s;
  auto observer = start(server.port(), d);
  ASSERT_TRUE(observer->statuses.waitForCount(2, 5s));
  cancelAndExpectSilence(observer, 500ms);
  EXPECT_EQ(observer->statuses.texts(), (std::vector<std::string>{"connecting", "retry"}));
}

TEST_F(StreamPeerTest, CancelDuringConnectEndsAtOnce) {
  auto server = peer("hang");
  StreamDelays d = test::fastDelays();
  d.connectLimit = 5s;
  auto observer = start(server.port(), d);
  ASSERT_TRUE(server.lineStartingWith("TCP", 5s));
  cancelAndExpectSilence(observer, 500ms);
  EXPECT_EQ(observer->statuses.texts(), (std::vector<std::string>{"connecting"}));
}

TEST_F(StreamPeerTest, CancelWhileConnectedDropsTheConnection) {
  auto server = peer("record");
  StreamDelays d = test::fastDelays();
  d.keepAlive = 10s;
  auto observer = start(server.port(), d);
  ASSERT_TRUE(observer->statuses.waitForCount(2, 5s));
  cancelAndExpectSilence(observer, 500ms);
  EXPECT_EQ(observer->statuses.texts(), (std::vector<std::string>{"connecting", "connected"}));
  EXPECT_TRUE(server.lineStartingWith("CLOSE ", 2s)) << "the connection stayed open";
}

TEST_F(StreamPeerTest, CancelDuringTheLostWaitEndsAtOnce) {
  auto server = peer("close");
  StreamDelays d = test::fastDelays();
  d.lostWait = 3s;
  auto observer = start(server.port(), d);
  ASSERT_TRUE(observer->statuses.waitForCount(3, 5s));
  cancelAndExpectSilence(observer, 500ms);
  EXPECT_EQ(observer->statuses.texts(),
            (std::vector<std::string>{"connecting", "connected", "lost"}));
}

// Restarts in quick succession, as the bridge does them: cancel the running task, then start
// the next. Whatever the old task was doing, none of its reports may come after the new
// task's first "connecting".
TEST_F(StreamPeerTest, NoReportOfACancelledTaskFollowsTheNextTasksFirstConnecting) {
  auto server = peer("close");
  StreamDelays d = test::fastDelays();
  d.lostWait = 1ms;
  d.firstRetry = 1ms;
  // One recorder for all tasks; each task's reports are tagged with its number.
  struct Tagged final : StreamObserver {
    Tagged(test::Recorder& r, int n) : all(r), tag(std::to_string(n) + " ") {}
    void status(std::string_view code) override { all.add(tag + std::string(code)); }
    void text(std::string_view) override {}
    test::Recorder& all;
    std::string tag;
  };
  test::Recorder all;
  StreamOptions options;
  options.endpoint = "ws://127.0.0.1:" + std::to_string(server.port()) + "/stream";
  options.delays = d;
  constexpr int kTasks = 40;
  for (int n = 0; n < kTasks; ++n) {
    task_.cancel();
    task_ = startStreamClient(runtime_.executor(), "k", std::make_shared<Tagged>(all, n), options);
    std::this_thread::sleep_for(std::chrono::microseconds(500 * (n % 7)));
  }
  std::this_thread::sleep_for(200ms);
  task_.cancel();
  std::this_thread::sleep_for(100ms);
  const auto reports = all.texts();
  int newest = -1;
  for (const auto& r : reports) {
    const int n = std::stoi(r);
    EXPECT_GE(n, newest) << "a report of task " << n << " after task " << newest << " began";
    if (n > newest) {
      EXPECT_EQ(r, std::to_string(n) + " connecting") << "a task began with another report";
      newest = n;
    }
  }
  EXPECT_EQ(newest, kTasks - 1);
}

}  // namespace
}  // namespace sorabel
