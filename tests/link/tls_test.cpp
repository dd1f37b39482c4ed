// The TLS path of the stream client and the push client against an in-process TLS server
// whose certificates come from a test authority made at run time.
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <thread>

#include "donations/push_client.h"
#include "saweria/stream_client.h"
#include "tests/link/support.h"

namespace sorabel {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
using namespace std::chrono_literals;
using test::milliseconds;
using tcp = net::ip::tcp;

// Accepts TLS connections on 127.0.0.1; after the handshake either accepts a WebSocket
// upgrade and holds it, or answers one HTTP request with 204.
class TlsServer {
 public:
  // Port 0 lets the system pick a free port, which `port()` then reads back. The acceptor is bound
  // and listening before the constructor returns, so a client may connect at once, even if the
  // server thread has not yet reached its first accept.
  TlsServer(const test::TestAuthority::Leaf& leaf, bool tls11Only)
      : context_(net::ssl::context::tls_server),
        acceptor_(io_, {net::ip::make_address("127.0.0.1"), 0}) {
    context_.use_certificate_chain(net::buffer(leaf.certPem));
    context_.use_private_key(net::buffer(leaf.keyPem), net::ssl::context::pem);
    // Equal minimum and maximum versions leave TLS 1.1 as the only one on offer. The security
    // level must drop to 0 as well, because OpenSSL's stricter levels can refuse the old
    // signatures and ciphers that TLS 1.1 depends on, and the handshake would then fail for the
    // wrong reason.
    if (tls11Only) {
      SSL_CTX* ctx = context_.native_handle();
      SSL_CTX_set_security_level(ctx, 0);
      SSL_CTX_set_min_proto_version(ctx, TLS1_1_VERSION);
      SSL_CTX_set_max_proto_version(ctx, TLS1_1_VERSION);
      SSL_CTX_set_cipher_list(ctx, "ALL:@SECLEVEL=0");
    }
    // The accept loop is queued before the thread starts, so `run()` finds work. On an empty
    // context it would return immediately and nobody would answer.
    net::co_spawn(io_, acceptLoop(), net::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  // `stop()` makes `run()` return even though an accept or a held WebSocket is still pending. The
  // join must come next: destroying a joinable `std::thread` ends the process, and the thread uses
  // the other members.
  ~TlsServer() {
    io_.stop();
    thread_.join();
  }
  unsigned short port() const { return acceptor_.local_endpoint().port(); }
  int handshakes() const { return handshakes_; }

 private:
  net::awaitable<void> acceptLoop() {
    for (;;) {
      auto socket = co_await acceptor_.async_accept(net::use_awaitable);
      // Each connection gets its own coroutine, so a held WebSocket does not block the next
      // accept. With `detached`, an exception such as a handshake broken off by the client ends
      // that one coroutine and leaves the loop running.
      net::co_spawn(io_, serve(std::move(socket)), net::detached);
    }
  }

  net::awaitable<void> serve(tcp::socket socket) {
    beast::websocket::stream<net::ssl::stream<beast::tcp_stream>> ws(std::move(socket), context_);
    co_await ws.next_layer().async_handshake(net::ssl::stream_base::server, net::use_awaitable);
    ++handshakes_;
    beast::flat_buffer buffer;
    beast::http::request<beast::http::string_body> request;
    // The request is read as plain HTTP first because both kinds of client arrive here. Its bytes
    // are then gone from the stream, so the upgrade branch has to hand the parsed request to
    // `async_accept`.
    co_await beast::http::async_read(ws.next_layer(), buffer, request, net::use_awaitable);
    if (beast::websocket::is_upgrade(request)) {
      co_await ws.async_accept(request, net::use_awaitable);
      // Reading keeps the connection open until the client goes away; the failed read then throws
      // and leaves the endless loop, so the 204 below is reached by ordinary requests only.
      for (;;)
        co_await ws.async_read(buffer, net::use_awaitable);
    }
    beast::http::response<beast::http::empty_body> response{beast::http::status::no_content, 11};
    co_await beast::http::async_write(ws.next_layer(), response, net::use_awaitable);
  }

  // `io_` is declared before `acceptor_` because members are built in declaration order and the
  // acceptor is constructed from it.
  net::io_context io_;
  net::ssl::context context_;
  tcp::acceptor acceptor_;
  std::atomic<int> handshakes_{0};
  std::thread thread_;
};

// `carriedRoots` makes the client use its default roots instead of the test authority, so an
// otherwise good certificate has an unknown issuer. `accepted` is the verdict expected from both
// clients.
struct TlsCase {
  const char* name;
  bool wrongHost, expired, tls11Only, carriedRoots;
  bool accepted;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const TlsCase& c, std::ostream* os) {
  *os << c.name;
}

class TlsPath : public ::testing::TestWithParam<TlsCase> {
 protected:
  // Server certificates and client trust must come from the same authority, or even the good case
  // would fail. The function-local static creates it on first use and shares it between all cases.
  static test::TestAuthority& authority() {
    static test::TestAuthority ca;
    return ca;
  }
  test::TestAuthority::Leaf leaf() const {
    const auto& c = GetParam();
    // This validity period ended a day ago, while the default one runs from an hour ago to a day
    // ahead.
    if (c.expired)
      return authority().issue("localhost", -48h, -24h);
    return authority().issue(c.wrongHost ? "other.example" : "localhost");
  }
  TlsClientConfig clientConfig() const {
    return GetParam().carriedRoots ? TlsClientConfig{}
                                   : TlsClientConfig::withTestAuthority(authority().certPem());
  }
};

TEST_P(TlsPath, StreamClientConnectsOnlyToAValidPeer) {
  const auto& c = GetParam();
  TlsServer server(leaf(), c.tls11Only);
  net::io_context io;
  // The runner thread starts before the client does; without the guard `run()` could find no work
  // and return early.
  auto work = net::make_work_guard(io);
  std::thread runner([&] { io.run(); });

  auto observer = std::make_shared<test::RecordingObserver>();
  StreamOptions options;
  options.endpoint = "wss://localhost:" + std::to_string(server.port()) + "/stream";
  options.delays = test::fastDelays();
  // Ten seconds is also longer than the 5000 ms wait below, so a second "connecting" cannot slip
  // into the list before it is compared.
  options.delays.firstRetry = 10s;  // one attempt is enough to judge
  options.tls = clientConfig();
  TaskHandle task = startStreamClient(io.get_executor(), "k", observer, options);
  ASSERT_TRUE(observer->statuses.waitForCount(2, 5000ms));
  // The order matters: the join returns only once `run()` has nothing left, which takes both the
  // cancelled task and the released guard. After it, no other thread adds statuses.
  task.cancel();
  work.reset();
  runner.join();
  EXPECT_EQ(observer->statuses.texts(),
            (std::vector<std::string>{"connecting", c.accepted ? "connected" : "retry"}));
}

TEST_P(TlsPath, PushDeliversOnlyToAValidPeer) {
  const auto& c = GetParam();
  TlsServer server(leaf(), c.tls11Only);
  PushOptions options;
  options.tls = clientConfig();
  auto client = makePushClient(options);
  SessionState session;
  session.token = "tok";
  session.api = "https://localhost:" + std::to_string(server.port());
  // No guard or thread is needed here. The spawned push is itself the work, so `run()` returns
  // when it finishes and the future is ready.
  net::io_context io;
  auto outcome = net::co_spawn(io, client->push(session, "{}"), net::use_future);
  io.run();
  EXPECT_EQ(outcome.get(), c.accepted ? PushOutcome::Delivered : PushOutcome::Failed);
}

// Every refused row differs from "good" in exactly one flag, which ties the refusal to that cause.
// The names become part of the test names, so they stay purely alphanumeric.
INSTANTIATE_TEST_SUITE_P(Certificates, TlsPath,
                         ::testing::Values(TlsCase{"good", false, false, false, false, true},
                                           TlsCase{"wrongHost", true, false, false, false, false},
                                           TlsCase{"expired", false, true, false, false, false},
                                           TlsCase{"tls11Only", false, false, true, false, false},
                                           TlsCase{"notInCarriedRoots", false, false, false, true,
                                                   false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Schemes are case-insensitive: upper-case wss:// and https:// addresses reach the peer.
TEST(TlsPathSchemes, UpperCaseAddressesWork) {
  test::TestAuthority ca;
  TlsServer server(ca.issue("localhost"), false);
  const std::string hostPort = "localhost:" + std::to_string(server.port());

  net::io_context io;
  auto work = net::make_work_guard(io);
  std::thread runner([&] { io.run(); });
  auto observer = std::make_shared<test::RecordingObserver>();
  StreamOptions options;
  options.endpoint = "WSS://" + hostPort + "/stream";
  options.delays = test::fastDelays();
  options.tls = TlsClientConfig::withTestAuthority(ca.certPem());
  TaskHandle task = startStreamClient(io.get_executor(), "k", observer, options);
  // A failed connection would put "retry" in second place, so two statuses are enough to judge.
  ASSERT_TRUE(observer->statuses.waitForCount(2, 5000ms));
  task.cancel();
  work.reset();
  runner.join();
  EXPECT_EQ(observer->statuses.texts(), (std::vector<std::string>{"connecting", "connected"}));

  PushOptions pushOptions;
  pushOptions.tls = TlsClientConfig::withTestAuthority(ca.certPem());
  auto client = makePushClient(pushOptions);
  SessionState session;
  session.token = "tok";
  session.api = "HTTPS://" + hostPort;
  // The push gets a fresh context because `io` has already run out of work and would need a
  // `restart()` before running again.
  net::io_context pushIo;
  auto outcome = net::co_spawn(pushIo, client->push(session, "{}"), net::use_future);
  pushIo.run();
  EXPECT_EQ(outcome.get(), PushOutcome::Delivered);
}

// Guards the TLS 1.1 case: the server really completes a TLS 1.1 handshake with a client
// that allows it, so the refusal above comes from our version floor.
TEST(TlsServerSanity, Tls11ServerSpeaksTls11) {
  test::TestAuthority ca;
  TlsServer server(ca.issue("localhost"), true);
  net::io_context io;
  net::ssl::context old(net::ssl::context::tls_client);
  SSL_CTX_set_security_level(old.native_handle(), 0);
  // Only the minimum is lowered; the client's maximum is left alone, so it is the server that
  // brings the result down to TLS 1.1.
  SSL_CTX_set_min_proto_version(old.native_handle(), TLS1_1_VERSION);
  SSL_CTX_set_cipher_list(old.native_handle(), "ALL:@SECLEVEL=0");
  // Certificate checks are off because only the protocol version is being tested.
  old.set_verify_mode(net::ssl::verify_none);
  net::ssl::stream<tcp::socket> stream(io, old);
  stream.next_layer().connect({net::ip::make_address("127.0.0.1"), server.port()});
  boost::system::error_code ec;
  stream.handshake(net::ssl::stream_base::client, ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(SSL_version(stream.native_handle()), TLS1_1_VERSION);
}

}  // namespace
}  // namespace sorabel
