// The link wired into the host as the app wires it: the session command starts the
// StreamClient through the launcher, stream frames become pipeline runs, and the pipeline
// and the bridge push through the push client. Both peers are Node servers on loopback.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core/detail/base64.hpp>
#include <boost/json/parse.hpp>
#include <regex>
#include <set>

#include "bridge/command_bridge.h"
#include "donations/donation_pipeline.h"
#include "donations/push_client.h"
#include "donations/push_outbox.h"
#include "host/host_state.h"
#include "host/runtime.h"
#include "saweria/stream_launcher.h"
#include "tests/link/support.h"

namespace sorabel {
namespace {

namespace net = boost::asio;
using namespace std::chrono_literals;

// Runs a HostState on a real Runtime, with a RecordingSink standing where the page would be and
// Node peers as the far ends. A test starts its peers first, because their ports go into the
// options and commands, then calls makeHost, then drives the host through command(). What comes
// out is read from two sides: scripts from the sink, request bodies from the push peer.
class HostPathTest : public ::testing::Test {
 protected:
  // A skip here also keeps the test body from running, so peer() is not reached without Node.
  void SetUp() override {
    if (!test::nodeAvailable())
      GTEST_SKIP() << "node with the ws package is not available";
  }

  // Must come before command(): state_ is null until then.
  void makeHost(int streamPort) {
    StreamOptions options;
    options.endpoint = "ws://127.0.0.1:" + std::to_string(streamPort) + "/stream";
    options.delays = test::fastDelays();
    Services services;
    services.stream = makeStreamLauncher(options);
    services.pipeline = makeDonationPipeline();
    services.push = makePushClient();
    services.outbox = makePushOutbox(runtime_.executor(), std::make_shared<OutboxStore>());
    state_ = std::make_shared<HostState>(runtime_.executor(), sink_, std::move(services));
  }

  // Blocks until the handler's coroutine has finished, and get() rethrows what it threw. Work the
  // handler leaves running, such as the stream, may still be going on afterwards.
  void command(const std::string& json) {
    net::co_spawn(runtime_.executor(), handleCommand(boost::json::parse(json), state_),
                  net::use_future)
        .get();
  }

  std::vector<std::string> scriptsStartingWith(std::string_view prefix) const {
    std::vector<std::string> out;
    for (auto& s : sink_->scripts.texts()) {
      if (s.starts_with(prefix))
        out.push_back(s);
    }
    return out;
  }

  static test::NodePeer peer(const std::string& script, const std::vector<std::string>& args) {
    auto p = test::NodePeer::start(script, args);
    if (!p)
      throw std::runtime_error(script + " did not start");
    return std::move(*p);
  }

  static std::string requestBody(test::NodePeer& push) {
    auto line = push.lineStartingWith("REQUEST ", 5s);
    if (!line)
      return "(no request)";
    const auto o = boost::json::parse(line->substr(8)).as_object();
    const std::string b64(o.at("body").as_string());
    // decoded_size is an upper bound that ignores padding: "aGk=" gets 3 bytes but decodes to the
    // 2 of "hi". The resize to the written count drops the spare NUL, which would break the exact
    // comparisons.
    std::string body(boost::beast::detail::base64::decoded_size(b64.size()), '\0');
    body.resize(boost::beast::detail::base64::decode(body.data(), b64.data(), b64.size()).first);
    return body;
  }

  // Random ids and ages as fixed texts, so that the rest compares exactly.
  static std::string plain(const std::string& text) {
    // Only 32 lowercase hex digits match, so an id of another shape stays in the text and fails
    // the comparison.
    static const std::regex id(R"("id":"[0-9a-f]{32}")");
    static const std::regex age(R"("age":[0-9]+)");
    return std::regex_replace(std::regex_replace(text, id, R"("id":"ID")"), age, R"("age":0)");
  }

  // Declared first and so destroyed last: state_ is built on its executor.
  Runtime runtime_;
  std::shared_ptr<test::RecordingSink> sink_ = std::make_shared<test::RecordingSink>();
  std::shared_ptr<HostState> state_;
};

TEST_F(HostPathTest, StreamDonationsAreShownAndPushed) {
  const std::string frame =
      R"(t:{"type":"donation","data":[{"donator":"Budi","amount":25000,"message":"halo"},)"
      R"({"donator":"Sari","amount":"7500","message":"","tts":"x"}]})";
  auto stream = peer("stream_server.js", {"send", frame});
  auto push = peer("push_server.js", {"204"});
  makeHost(stream.port());
  command(R"({"cmd":"session","token":"tok","streamKey":" key-1 ","api":"http://127.0.0.1:)" +
          std::to_string(push.port()) + R"(/"})");

  // The session command may return before the frame has been handled, so the donations are waited
  // for.
  ASSERT_TRUE(sink_->scripts.waitFor(
      [](auto& all) {
        int n = 0;
        for (auto& s : all)
          n += s.starts_with("SR.onDonation(");
        return n == 2;
      },
      10s));
  const std::string budi = R"({"amount":25000.0,"donator":"Budi","id":"ID","media":true,)"
                           R"("message":"halo","test":false,"tts":""})";
  // The amount came as the string "7500" and is expected as the number 7500.0, just as Budi's
  // integer becomes 25000.0.
  const std::string sari = R"({"amount":7500.0,"donator":"Sari","id":"ID","media":false,)"
                           R"("message":"","test":false,"tts":"x"})";
  std::set<std::string> shown, ids;
  // The pattern itself contains )" and would end a raw string without the re delimiter.
  static const std::regex idOf(R"re("id":"([0-9a-f]{32})")re");
  for (const auto& s : scriptsStartingWith("SR.onDonation(")) {
    shown.insert(plain(s));
    std::smatch m;
    if (std::regex_search(s, m, idOf))
      ids.insert(m[1]);
  }
  EXPECT_EQ(shown,
            (std::set<std::string>{"SR.onDonation(" + budi + ")", "SR.onDonation(" + sari + ")"}));
  // The two pushes may arrive in either order, hence the sets.
  const std::string first = requestBody(push), second = requestBody(push);
  EXPECT_EQ((std::set<std::string>{plain(first), plain(second)}),
            (std::set<std::string>{R"({"age":0,"data":)" + budi + R"(,"kind":"donation"})",
                                   R"({"age":0,"data":)" + sari + R"(,"kind":"donation"})"}));
  // plain() has hidden the ids above; two entries here prove that they differ.
  ASSERT_EQ(ids.size(), 2u);
  for (const auto& id : ids) {
    EXPECT_TRUE(first.find(id) != std::string::npos || second.find(id) != std::string::npos)
        << "the page and the service know a donation by the same id";
  }
  const auto statuses = scriptsStartingWith("SR.onStatus(");
  // ASSERT, not EXPECT: the indexing below needs both entries.
  ASSERT_GE(statuses.size(), 2u);
  EXPECT_EQ(statuses[0], R"(SR.onStatus("connecting"))");
  EXPECT_EQ(statuses[1], R"(SR.onStatus("connected"))");
  EXPECT_TRUE(scriptsStartingWith("SR.onPushFail").empty());
  // The peers are locals and go before the fixture's members, so the session is ended while they
  // still run.
  command(R"({"cmd":"logout"})");
}

TEST_F(HostPathTest, FailedPushReportsOnceForADonationAndNeverForSkip) {
  auto stream = peer("stream_server.js", {"record"});
  auto push = peer("push_server.js", {"500"});
  makeHost(stream.port());
  state_->setSession(
      SessionState{"tok", "http://127.0.0.1:" + std::to_string(push.port()), "", nullptr});

  command(R"({"cmd":"test","d":{"donator":"Ana","amount":5000,"message":"hai"}})");
  // Compared without plain(): a test donation carries no id or age, and its amount stays the
  // integer 5000.
  EXPECT_EQ(requestBody(push),
            R"({"data":{"amount":5000,"donator":"Ana","media":false,"message":"hai",)"
            R"("test":true,"tts":""},"kind":"donation"})");
  // Read without waiting, so the failure must be reported before the command's coroutine ends.
  EXPECT_EQ(scriptsStartingWith("SR.onPushFail"), std::vector<std::string>{"SR.onPushFail()"});

  command(R"({"cmd":"skip"})");
  EXPECT_EQ(requestBody(push), R"({"kind":"skip"})");
  command(R"({"cmd":"mediaskip"})");
  EXPECT_EQ(requestBody(push), R"({"kind":"mediaskip"})");
  // Still the one report from the test donation: the 500 answers to skip and mediaskip added none.
  EXPECT_EQ(scriptsStartingWith("SR.onPushFail").size(), 1u);
}

}  // namespace
}  // namespace sorabel
