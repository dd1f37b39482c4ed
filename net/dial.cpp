/*
 * Opens a connection in two steps: dialTcp resolves and connects, then tlsHandshake runs over the
 * same stream. A timer enforces the deadline during the resolve, and the stream's own expiry takes
 * over from the connect onwards.
 */
#include "net/dial.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/error.hpp>

#include "net/tls_config.h"

namespace sorabel {

namespace net = boost::asio;
using boost::system::error_code;

net::awaitable<error_code> dialTcp(boost::beast::tcp_stream& stream, const DialTarget& to,
                                   std::chrono::steady_clock::time_point deadline) {
  auto executor = stream.get_executor();
  // The resolver takes no per-operation cancellation, so both the deadline and a
  // cancellation of this coroutine cancel it by hand. Shared, because the watchdog's handler
  // may run after this frame has moved on.
  auto resolver = std::make_shared<net::ip::tcp::resolver>(executor);
  net::steady_timer watchdog(executor);
  watchdog.expires_at(deadline);
  watchdog.async_wait([weak = std::weak_ptr(resolver)](error_code ec) {
    if (ec)
      return;
    if (auto r = weak.lock())
      r->cancel();
  });
  auto cs = co_await net::this_coro::cancellation_state;
  if (cs.slot().is_connected()) {
    cs.slot().assign([weak = std::weak_ptr(resolver)](net::cancellation_type) {
      if (auto r = weak.lock())
        r->cancel();
    });
  }
  auto [resolveError, endpoints] =
      co_await resolver->async_resolve(to.host, to.port, net::as_tuple(net::use_awaitable));
  if (cs.slot().is_connected())
    cs.slot().clear();
  watchdog.cancel();
  if (resolveError) {
    // A cancelled resolve reports the same error whoever cancelled it, so the clock decides: at or
    // past the deadline, any resolve error becomes timed_out.
    co_return std::chrono::steady_clock::now() >= deadline ? error_code(net::error::timed_out)
                                                           : resolveError;
  }
  // A cancellation can arrive just as the resolve succeeds and leave no error behind, so the
  // recorded state is checked before connecting.
  if (cs.cancelled() != net::cancellation_type::none)
    co_return net::error::operation_aborted;

  stream.expires_at(deadline);
  // Tries the endpoints in turn under the one expiry. Running out of time here yields Beast's own
  // timeout error, not timed_out.
  auto [connectError, endpoint] =
      co_await stream.async_connect(endpoints, net::as_tuple(net::use_awaitable));
  (void)endpoint;
  co_return connectError;
}

net::awaitable<error_code> tlsHandshake(net::ssl::stream<boost::beast::tcp_stream>& stream,
                                        const DialTarget& to) {
  // Must come before the handshake, because the server name travels in its first message; on
  // failure nothing is sent.
  if (!TlsClientConfig::prepareConnection(stream.native_handle(), to.host)) {
    co_return net::error::invalid_argument;
  }
  // Sets no expiry itself and relies on the one dialTcp left on the stream.
  auto [ec] = co_await stream.async_handshake(net::ssl::stream_base::client,
                                              net::as_tuple(net::use_awaitable));
  co_return ec;
}

}  // namespace sorabel
