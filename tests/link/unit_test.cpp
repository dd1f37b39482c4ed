// The pure pieces of the Saweria link and the push client: the handshake address, the retry
// delay, the production constants, the TLS configuration, and the pushes that must fail or
// not be sent before any network traffic.
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "donations/push_client.h"
#include "net/tls_config.h"
#include "saweria/stream_client.h"

namespace sorabel {
namespace {

using std::chrono::milliseconds;

// The key goes after `?streamKey=` byte for byte, so `a&b=c` and `%41x` are neither escaped nor
// decoded. Characters that could break the request line or cut the address short, such as a space,
// CR LF or `#`, yield no request at all. An empty key is still accepted.
TEST(StreamRequest, KeyInsertedUnchangedOrRejected) {
  struct Case {
    const char* endpoint;
    const char* key;
    const char* target;  // nullptr: not a valid request address ("invalid")
  };
  const Case cases[] = {
      {"wss://events.saweria.co/stream", "abc123", "/stream?streamKey=abc123"},
      {"wss://events.saweria.co/stream", "a&b=c", "/stream?streamKey=a&b=c"},
      {"wss://events.saweria.co/stream", "%41x", "/stream?streamKey=%41x"},
      {"wss://events.saweria.co/stream", "", "/stream?streamKey="},
      {"wss://events.saweria.co/stream", "a b", nullptr},
      {"wss://events.saweria.co/stream", "a\r\nX: y", nullptr},
      {"wss://events.saweria.co/stream", "a#b", nullptr},
      {"wss://events.saweria.co/stream", "a\"b", nullptr},
      {"ws://127.0.0.1:8123/stream", "k", "/stream?streamKey=k"},
      {"ws://localhost:8123/stream", "k", "/stream?streamKey=k"},
      {"ws://[::1]:8123/stream", "k", "/stream?streamKey=k"},
      // Schemes (and the name localhost) in any case.
      {"WSS://events.saweria.co/stream", "k", "/stream?streamKey=k"},
      {"Ws://LOCALHOST:8123/stream", "k", "/stream?streamKey=k"},
      // Plain ws:// only on loopback, whatever the case; the endpoint ends at its path.
      {"ws://events.saweria.co/stream", "k", nullptr},
      {"ws://10.0.0.1/stream", "k", nullptr},
      {"WS://10.0.0.1/stream", "k", nullptr},
      {"ws://localhost.example/stream", "k", nullptr},
      {"wss://events.saweria.co/stream?x=1", "k", nullptr},
      {"http://127.0.0.1/stream", "k", nullptr},
      {"not a url", "k", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.endpoint) + " + " + c.key);
    const auto request = makeStreamRequest(c.endpoint, c.key);
    // A rejected address has no target to compare, so the row ends here.
    if (c.target == nullptr) {
      EXPECT_FALSE(request.has_value());
      continue;
    }
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->target, c.target);
  }
}

// `host` and `hostField` serve different purposes: the first is the bare name or address, the
// second the value of the Host header. For `[::1]:8123` the brackets go from `host` but stay in
// `hostField` along with the port, whereas the default port 443 is left out of `hostField`.
TEST(StreamRequest, HostPortAndScheme) {
  const auto production = makeStreamRequest(kSaweriaStreamUrl, "k");
  ASSERT_TRUE(production);
  EXPECT_TRUE(production->secure);
  EXPECT_EQ(production->host, "events.saweria.co");
  EXPECT_EQ(production->port, "443");
  EXPECT_EQ(production->hostField, "events.saweria.co");

  const auto local = makeStreamRequest("ws://[::1]:8123/stream", "k");
  ASSERT_TRUE(local);
  EXPECT_FALSE(local->secure);
  EXPECT_EQ(local->host, "::1");
  EXPECT_EQ(local->port, "8123");
  EXPECT_EQ(local->hostField, "[::1]:8123");

  const auto upper = makeStreamRequest("WSS://Events.Saweria.co:8443/stream", "k");
  ASSERT_TRUE(upper);
  EXPECT_TRUE(upper->secure);
  EXPECT_EQ(upper->port, "8443");
}

// `current()` is read before `doubleIt()`, so the first wait is the undoubled 1000 ms. After 16000
// the next double would be 32000, which is cut to the 30000 cap and stays there until `reset()`.
TEST(RetryDelay, DoublesToTheCapAndResets) {
  StreamDelays production;
  RetryDelay delay(production);
  std::vector<long> waits;
  for (int i = 0; i < 8; ++i) {
    waits.push_back(static_cast<long>(delay.current().count()));
    delay.doubleIt();
  }
  EXPECT_EQ(waits, (std::vector<long>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));
  delay.reset();
  EXPECT_EQ(delay.current(), milliseconds(1000));
}

// The values are written out again on purpose: a changed default must fail here instead of passing
// unnoticed.
TEST(ProductionConstants, Pinned) {
  const StreamDelays d;
  EXPECT_EQ(d.connectLimit, milliseconds(15000));
  EXPECT_EQ(d.firstRetry, milliseconds(1000));
  EXPECT_EQ(d.maxRetry, milliseconds(30000));
  EXPECT_EQ(d.lostWait, milliseconds(2000));
  EXPECT_EQ(d.keepAlive, milliseconds(30000));
  EXPECT_EQ(d.pongDeadline, milliseconds(10000));
  EXPECT_EQ(PushOptions{}.limit, milliseconds(20000));
  EXPECT_EQ(kSaweriaStreamUrl, "wss://events.saweria.co/stream");
  EXPECT_EQ(kSaweriaOrigin, "https://saweria.co");
  EXPECT_EQ(kPushPath, "/api/push.php");

  ::unsetenv(kStreamUrlVariable);
  // The variable is cleared first, so a value inherited from the shell cannot decide the result,
  // and cleared again at the end so that later tests in this process see the default. It is read
  // on each call, not once at start-up.
  EXPECT_EQ(streamOptionsFromEnvironment().endpoint, kSaweriaStreamUrl);
  ::setenv(kStreamUrlVariable, "ws://127.0.0.1:9/stream", 1);
  EXPECT_EQ(streamOptionsFromEnvironment().endpoint, "ws://127.0.0.1:9/stream");
  ::unsetenv(kStreamUrlVariable);
}

TEST(TlsClientConfig, OnlyTheCarriedRootsAndModernVersions) {
  const TlsClientConfig config;
  // This number must be updated together with the carried root set; the store check at the end of
  // this test uses the same count.
  EXPECT_EQ(config.anchorCount(), 142u);
  auto context = config.makeContext();
  SSL_CTX* ctx = context.native_handle();
  EXPECT_EQ(SSL_CTX_get_min_proto_version(ctx), TLS1_2_VERSION);
  EXPECT_EQ(SSL_CTX_get_max_proto_version(ctx), TLS1_3_VERSION);
  EXPECT_EQ(SSL_CTX_get_verify_mode(ctx), SSL_VERIFY_PEER);
  EXPECT_EQ(SSL_CTX_get0_certificate(ctx), nullptr);  // no client certificate
  // The `get0` call lends the store's own list, so nothing is freed here. Comparing its size with
  // the anchor count shows that no further roots, such as the system's, were loaded into the
  // context.
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(SSL_CTX_get_cert_store(ctx));
  EXPECT_EQ(sk_X509_OBJECT_num(objects), 142);
}

TEST(TlsClientConfig, PrepareSetsSniForNamesOnly) {
  const TlsClientConfig config;
  auto context = config.makeContext();
  // `SSL_new` returns an object owned by the caller, hence the matching `SSL_free` after the
  // checks.
  SSL* named = SSL_new(context.native_handle());
  ASSERT_TRUE(TlsClientConfig::prepareConnection(named, "events.saweria.co"));
  EXPECT_STREQ(SSL_get_servername(named, TLSEXT_NAMETYPE_host_name), "events.saweria.co");
  SSL_free(named);
  SSL* literal = SSL_new(context.native_handle());
  ASSERT_TRUE(TlsClientConfig::prepareConnection(literal, "127.0.0.1"));
  EXPECT_EQ(SSL_get_servername(literal, TLSEXT_NAMETYPE_host_name), nullptr);
  SSL_free(literal);
}

// Runs one push to its end on a private context. `run()` returns when the coroutine is done, so
// `get()` does not block; an exception thrown by the push would be rethrown there and fail the
// test.
PushOutcome runPush(PushClient& client, SessionState session) {
  boost::asio::io_context io;
  auto future = boost::asio::co_spawn(io, client.push(std::move(session), R"({"kind":"skip"})"),
                                      boost::asio::use_future);
  io.run();
  return future.get();
}

// The token is looked at first: with both fields empty the result is `NotSent`, not `Refused`.
// Rows with a usable address point at port 9, where a real attempt gives `Failed`, so any other
// outcome shows that the decision came before connecting.
TEST(PushClient, DecidedBeforeAnyTraffic) {
  auto client = makePushClient();
  struct Case {
    const char* token;
    const char* api;
    PushOutcome expected;
  };
  const Case cases[] = {
      {"", "http://127.0.0.1:9", PushOutcome::NotSent},
      {"", "", PushOutcome::NotSent},
      {"tok", "", PushOutcome::Refused},
      {"tok", "/relative", PushOutcome::Refused},
      {"tok", "127.0.0.1:8080", PushOutcome::Refused},
      {"tok", "ftp://127.0.0.1", PushOutcome::Refused},
      {"tok", "http://", PushOutcome::Refused},
      // A token that would end the Authorization header and start another.
      {"tok\r\nX-Injected: 1", "http://127.0.0.1:9", PushOutcome::Refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.token) + " @ " + c.api);
    SessionState session;
    session.token = c.token;
    session.api = c.api;
    EXPECT_EQ(runPush(*client, session), c.expected);
  }
}

TEST(PushClient, NothingListeningFails) {
  // Port 9 (discard) on loopback has no listener here: connection refused, not a hang.
  SessionState session;
  // A token and a well-formed address get past the early checks, so the result comes from the
  // connection attempt itself.
  session.token = "tok";
  session.api = "http://127.0.0.1:9";
  EXPECT_EQ(runPush(*makePushClient(), session), PushOutcome::Failed);
}

}  // namespace
}  // namespace sorabel
