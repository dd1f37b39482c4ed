#include "saweria/stream_client.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/url/parse.hpp>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <type_traits>

#include "net/dial.h"

namespace sorabel {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

StreamOptions streamOptionsFromEnvironment() {
  StreamOptions options;
  if (const char* url = std::getenv(kStreamUrlVariable); url != nullptr && *url != '\0') {
    options.endpoint = url;
  }
  return options;
}

std::optional<DialTarget> makeStreamRequest(std::string_view endpoint, std::string_view key) {
  const auto base = boost::urls::parse_absolute_uri(endpoint);
  if (!base || base->has_query() || base->has_fragment())
    return std::nullopt;
  if (base->scheme() == "ws" && !isLoopbackHost(*base))
    return std::nullopt;

  std::string address(endpoint);
  address += "?streamKey=";
  address += key;
  // The whole address must still be one URI: a space, a control character or a stray
  // delimiter in the key makes it invalid rather than changing what is requested.
  const auto url = boost::urls::parse_uri(address);
  if (!url || url->has_fragment())
    return std::nullopt;
  DialTarget to;
  if (!makeDialTarget(*url, "ws", "wss", to))
    return std::nullopt;
  return to;
}

namespace {

using PlainWs = websocket::stream<beast::tcp_stream>;
using TlsWs = websocket::stream<net::ssl::stream<beast::tcp_stream>>;
using Strand = net::strand<net::any_io_executor>;

// Everything one task owns. The coroutine and the cancel function both hold it.
class StreamTask : public std::enable_shared_from_this<StreamTask> {
 public:
  StreamTask(net::any_io_executor executor, std::string key,
             std::shared_ptr<StreamObserver> observer, StreamOptions options)
      : strand_(net::make_strand(executor)),
        key_(std::move(key)),
        observer_(std::move(observer)),
        options_(std::move(options)) {}

  void start() {
    net::co_spawn(strand_, run(),
                  net::bind_cancellation_slot(
                      signal_.slot(),
                      net::bind_executor(strand_, [self = shared_from_this()](std::exception_ptr) {
                        // A cancelled task ends with an exception or quietly; either way
                        // there is nothing to report. The observer (and through it the
                        // host state) is let go even while a handle to the task remains.
                        self->finished_ = true;
                        std::lock_guard lock(self->reportMutex_);
                        self->cancelled_ = true;
                        self->observer_.reset();
                      })));
  }

  // Any thread. After this returns no report of the task reaches the observer.
  void cancel() {
    {
      std::lock_guard lock(reportMutex_);
      cancelled_ = true;
    }
    net::post(strand_, [self = shared_from_this()] {
      if (!self->finished_)
        self->signal_.emit(net::cancellation_type::terminal);
    });
  }

 private:
  enum class Attempt { Failed, Lost, Cancelled };

  // Reports a status unless the task was cancelled; false means "stop now".
  bool report(std::string_view code) {
    std::lock_guard lock(reportMutex_);
    if (cancelled_)
      return false;
    observer_->status(code);
    return true;
  }

  bool stopped(const net::cancellation_state& cs) {
    if (cs.cancelled() != net::cancellation_type::none)
      return true;
    std::lock_guard lock(reportMutex_);
    return cancelled_;
  }

  // Waits `delay` on the strand; false when the wait was cancelled.
  net::awaitable<bool> wait(std::chrono::milliseconds delay) {
    net::steady_timer timer(strand_, delay);
    auto [ec] = co_await timer.async_wait(net::as_tuple(net::use_awaitable));
    co_return !ec && !stopped(co_await net::this_coro::cancellation_state);
  }

  net::awaitable<void> run() {
    RetryDelay retry(options_.delays);
    for (;;) {
      if (!report("connecting"))
        co_return;
      const auto request = makeStreamRequest(options_.endpoint, key_);
      if (!request) {
        report("invalid");
        co_return;
      }
      const Attempt outcome = request->secure ? co_await attempt<TlsWs>(*request, retry)
                                              : co_await attempt<PlainWs>(*request, retry);
      if (outcome == Attempt::Cancelled)
        co_return;
      if (outcome == Attempt::Failed) {
        if (!report("retry"))
          co_return;
        if (!co_await wait(retry.current()))
          co_return;
        retry.doubleIt();
      }
      // After a loss the 2-second wait has already run inside attempt().
    }
  }

  template <class Ws>
  net::awaitable<Attempt> attempt(const DialTarget& to, RetryDelay& retry) {
    const auto cs = co_await net::this_coro::cancellation_state;
    // A fresh TLS configuration for every attempt, alive as long as the stream.
    std::optional<net::ssl::context> tls;
    std::optional<Ws> ws;
    try {
      if constexpr (std::is_same_v<Ws, TlsWs>) {
        tls.emplace(options_.tls.makeContext());
        ws.emplace(strand_, *tls);
      } else {
        ws.emplace(strand_);
      }
    } catch (const std::exception&) {
      co_return Attempt::Failed;  // no TLS context: counts as a failed attempt
    }
    const error_code ec = co_await connect(*ws, to, Clock::now() + options_.delays.connectLimit);
    if (stopped(cs))
      co_return Attempt::Cancelled;
    if (ec)
      co_return Attempt::Failed;

    retry.reset();
    if (!report("connected"))
      co_return Attempt::Cancelled;
    co_await readUntilLost(*ws);
    if (stopped(cs))
      co_return Attempt::Cancelled;
    if (!report("lost"))
      co_return Attempt::Cancelled;
    // The connection is dropped only after the wait, without a closing handshake.
    if (!co_await wait(options_.delays.lostWait))
      co_return Attempt::Cancelled;
    co_return Attempt::Lost;
  }

  net::awaitable<error_code> connect(PlainWs& ws, const DialTarget& to, Clock::time_point end) {
    if (auto ec = co_await dialTcp(beast::get_lowest_layer(ws), to, end))
      co_return ec;
    co_return co_await upgrade(ws, to);
  }

  net::awaitable<error_code> connect(TlsWs& ws, const DialTarget& to, Clock::time_point end) {
    if (auto ec = co_await dialTcp(beast::get_lowest_layer(ws), to, end))
      co_return ec;
    if (auto ec = co_await tlsHandshake(ws.next_layer(), to))
      co_return ec;
    co_return co_await upgrade(ws, to);
  }

  template <class Ws>
  net::awaitable<error_code> upgrade(Ws& ws, const DialTarget& to) {
    // Only the handshake's own headers and Origin: Beast's User-Agent goes, and with
    // permessage-deflate off (the default) no extension is offered.
    ws.set_option(websocket::stream_base::decorator(
        [origin = options_.origin](websocket::request_type& request) {
          request.erase(beast::http::field::user_agent);
          request.set(beast::http::field::origin, origin);
        }));
    websocket::response_type response;
    auto [ec] = co_await ws.async_handshake(response, to.hostField, to.target,
                                            net::as_tuple(net::use_awaitable));
    if (ec)
      co_return ec;
    // The connect limit is over; from here only the keep-alive decides about the link.
    beast::get_lowest_layer(ws).expires_never();
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = websocket::stream_base::none();
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    ws.set_option(timeouts);
    co_return error_code{};
  }

  // Reads until the connection ends; a failed keep-alive Ping ends it too.
  template <class Ws>
  net::awaitable<void> readUntilLost(Ws& ws) {
    using namespace net::experimental::awaitable_operators;
    co_await (readLoop(ws) || keepAlive(ws));
  }

  template <class Ws>
  net::awaitable<void> readLoop(Ws& ws) {
    beast::flat_buffer buffer;
    for (;;) {
      // Beast answers every Ping with a Pong of the same payload while it reads, and
      // refuses text that is not UTF-8 or a message over its size limit (a read error).
      auto [ec, size] = co_await ws.async_read(buffer, net::as_tuple(net::use_awaitable));
      if (ec)
        co_return;
      if (ws.got_text()) {
        const auto data = buffer.cdata();
        if (!cancelledNow()) {
          observer_->text(std::string_view(static_cast<const char*>(data.data()), size));
        }
      }
      buffer.consume(buffer.size());
    }
  }

  template <class Ws>
  net::awaitable<void> keepAlive(Ws& ws) {
    net::steady_timer timer(strand_);
    timer.expires_after(std::chrono::milliseconds(0));
    const websocket::ping_data empty;
    for (;;) {
      auto [pingError] = co_await ws.async_ping(empty, net::as_tuple(net::use_awaitable));
      if (pingError)
        co_return;
      timer.expires_at(timer.expiry() + options_.delays.keepAlive);
      auto [waitError] = co_await timer.async_wait(net::as_tuple(net::use_awaitable));
      if (waitError)
        co_return;
    }
  }

  bool cancelledNow() {
    std::lock_guard lock(reportMutex_);
    return cancelled_;
  }

  Strand strand_;
  std::string key_;
  std::shared_ptr<StreamObserver> observer_;
  StreamOptions options_;
  net::cancellation_signal signal_;  // strand only
  bool finished_ = false;            // strand only

  std::mutex reportMutex_;
  bool cancelled_ = false;  // GUARDED_BY(reportMutex_)
};

}  // namespace

TaskHandle startStreamClient(net::any_io_executor executor, std::string streamKey,
                             std::shared_ptr<StreamObserver> observer, StreamOptions options) {
  auto task = std::make_shared<StreamTask>(std::move(executor), std::move(streamKey),
                                           std::move(observer), std::move(options));
  task->start();
  return TaskHandle([task] { task->cancel(); });
}

}  // namespace sorabel
