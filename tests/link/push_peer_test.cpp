// The push client against a recording account service (Node's `http`) on loopback.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core/detail/base64.hpp>
#include <boost/json/parse.hpp>
#include <cctype>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "donations/push_client.h"
#include "host/runtime.h"
#include "tests/link/support.h"

namespace sorabel {
namespace {

namespace net = boost::asio;
using namespace std::chrono_literals;
using test::Clock;
using test::milliseconds;

// One request as the peer logged it. Each header name maps to a list, so a header sent twice gives
// two entries and fails a comparison with a one-element list.
struct Received {
  std::string method, url, body;
  std::map<std::string, std::vector<std::string>> headers;  // lower-case names
  int remotePort = 0;
};

// Takes the next logged request. lineStartingWith drops the lines it passes over, so repeated
// calls move forward through the log; nullopt means none came in time or the peer's output ended.
std::optional<Received> nextRequest(test::NodePeer& server, milliseconds timeout = 5000ms) {
  auto line = server.lineStartingWith("REQUEST ", timeout);
  if (!line)
    return std::nullopt;
  const auto o = boost::json::parse(line->substr(8)).as_object();
  Received r;
  r.method = o.at("method").as_string();
  r.url = o.at("url").as_string();
  r.remotePort = static_cast<int>(o.at("remotePort").as_int64());
  const std::string b64(o.at("body").as_string());
  // decoded_size is an upper bound that ignores padding, so the second resize cuts the body to the
  // bytes written: "e30=" reserves 3, decodes to the 2 bytes of "{}".
  r.body.resize(boost::beast::detail::base64::decoded_size(b64.size()));
  r.body.resize(boost::beast::detail::base64::decode(r.body.data(), b64.data(), b64.size()).first);
  const auto& raw = o.at("headers").as_array();
  // The array alternates name and value, hence the step of two; the i + 1 test keeps a name
  // without a value from being read past the end.
  for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
    std::string name(raw[i].as_string());
    for (auto& c : name)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    r.headers[name].push_back(std::string(raw[i + 1].as_string()));
  }
  return r;
}

class PushPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::nodeAvailable())
      GTEST_SKIP() << "node with the ws package is not available";
  }

  // Throws because gtest's ASSERT macros cannot be used in a function that returns a value. Moving
  // out of the optional passes on ownership of the child process.
  static test::NodePeer server(const std::string& status) {
    auto p = test::NodePeer::start("push_server.js", {status});
    if (!p)
      throw std::runtime_error("push peer did not start");
    return std::move(*p);
  }

  // Starts the push on the runtime's workers and returns without waiting, so two calls can
  // overlap. The client must live until the future is ready.
  std::future<PushOutcome> push(PushClient& client, const std::string& api, std::string body,
                                std::string token = "tok-123") {
    SessionState session;
    session.token = std::move(token);
    session.api = api;
    // A key that got into the URL or the body would break the exact comparisons in the first test.
    session.streamKey = "never-sent";
    return net::co_spawn(runtime_.executor(), client.push(std::move(session), std::move(body)),
                         net::use_future);
  }

  static std::string base(const test::NodePeer& s) {
    return "http://127.0.0.1:" + std::to_string(s.port());
  }

  Runtime runtime_;
};

TEST_F(PushPeerTest, SendsExactlyTheRequestAndCounts204AsDelivered) {
  auto s = server("204");
  auto client = makePushClient();
  const std::string body = R"({"data":{"amount":25000.0,"donator":"Budi"},"kind":"donation"})";
  EXPECT_EQ(push(*client, base(s), body).get(), PushOutcome::Delivered);
  auto r = nextRequest(s);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->method, "POST");
  EXPECT_EQ(r->url, "/api/push.php");
  EXPECT_EQ(r->body, body);
  using V = std::vector<std::string>;
  // A missing header gives an empty list through operator[], so these comparisons demand exactly
  // one value for each name.
  EXPECT_EQ(r->headers["authorization"], V{"Bearer tok-123"});
  EXPECT_EQ(r->headers["content-type"], V{"application/json"});
  EXPECT_EQ(r->headers["user-agent"], V{"Sorabel/2.5.0"});
  EXPECT_EQ(r->headers["content-length"], V{std::to_string(body.size())});
  EXPECT_EQ(r->headers["host"], V{"127.0.0.1:" + std::to_string(s.port())});
}

TEST_F(PushPeerTest, BaseUrlIsUsedUnchangedAsThePrefix) {
  auto s = server("204");
  // The temporary client lives to the end of the full expression, which includes get(), so it
  // outlasts the push.
  EXPECT_EQ(push(*makePushClient(), base(s) + "/sorabel", "{}").get(), PushOutcome::Delivered);
  auto r = nextRequest(s);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->url, "/sorabel/api/push.php");
}

// Only a 2xx is delivered; a 4xx other than 408 and 429 is the service's last word.
TEST_F(PushPeerTest, OnlyA2xxStatusIsDeliveredAndA4xxIsRefused) {
  // 200 and 299 are the edges of the delivered range. A redirect such as 301 counts as Failed,
  // like the 5xx rows, not as Refused.
  const std::pair<const char*, PushOutcome> cases[] = {
      {"200", PushOutcome::Delivered}, {"299", PushOutcome::Delivered},
      {"301", PushOutcome::Failed},    {"400", PushOutcome::Refused},
      {"401", PushOutcome::Refused},   {"404", PushOutcome::Refused},
      {"408", PushOutcome::Failed},    {"429", PushOutcome::Failed},
      {"500", PushOutcome::Failed},    {"503", PushOutcome::Failed},
  };
  auto client = makePushClient();
  for (const auto& [status, expected] : cases) {
    SCOPED_TRACE(status);
    auto s = server(status);
    EXPECT_EQ(push(*client, base(s), R"({"kind":"skip"})").get(), expected);
    // The first call consumes the expected request, so the second can only find an extra one, sent
    // within its 200 ms.
    EXPECT_TRUE(nextRequest(s)) << "no request arrived";
    EXPECT_FALSE(nextRequest(s, 200ms)) << "the push was retried";
  }
}

TEST_F(PushPeerTest, SilentServerFailsAtTheLimit) {
  auto s = server("hang");
  PushOptions options;
  options.limit = 400ms;
  const auto started = Clock::now();
  EXPECT_EQ(push(*makePushClient(options), base(s), "{}").get(), PushOutcome::Failed);
  const auto took = Clock::now() - started;
  // The lower bound shows that the limit ended the push, not an early error; the upper one leaves
  // 3 s for a slow machine.
  EXPECT_GE(took, 400ms);
  EXPECT_LT(took, 400ms + 3s);
  // A logged request proves that the connection was made, so the failure came from the missing
  // answer.
  EXPECT_TRUE(nextRequest(s));
}

TEST_F(PushPeerTest, ConcurrentPushesUseSeparateConnections) {
  auto s = server("204");
  auto client = makePushClient();
  auto a = push(*client, base(s), R"({"n":1})");
  // Started before either get(); waiting for the first push here would run the two one after the
  // other.
  auto b = push(*client, base(s), R"({"n":2})");
  EXPECT_EQ(a.get(), PushOutcome::Delivered);
  EXPECT_EQ(b.get(), PushOutcome::Delivered);
  auto first = nextRequest(s);
  auto second = nextRequest(s);
  ASSERT_TRUE(first && second);
  // A TCP connection keeps one source port, so differing ports mean two connections.
  EXPECT_NE(first->remotePort, second->remotePort);
  // Either push may arrive first, so the bodies are compared as a set.
  std::set<std::string> bodies{first->body, second->body};
  EXPECT_EQ(bodies, (std::set<std::string>{R"({"n":1})", R"({"n":2})"}));
}

}  // namespace
}  // namespace sorabel
