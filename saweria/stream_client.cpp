#include "saweria/stream_client.h"

#include <openssl/rand.h>
#include <algorithm>
#include <array>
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
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/url/parse.hpp>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <type_traits>

#include "net/dial.h"
#include "saweria/websocket_frames.h"
#include "saweria/websocket_handshake.h"

namespace sorabel {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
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
  if (hasScheme(*base, "ws") && !isLoopbackHost(*base))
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

using PlainStream = beast::tcp_stream;
using TlsStream = net::ssl::stream<beast::tcp_stream>;
using Strand = net::strand<net::any_io_executor>;
using websocket::Event;
using websocket::Opcode;

// What one open connection needs besides its stream: the bytes read and not yet used, the
// frame reader, the frames waiting to be written, and the keep-alive's view of the link.
// Strand only.
struct Link {
  explicit Link(const Strand& strand) : wake(strand, Clock::time_point::max()) {}

  beast::flat_buffer input;
  websocket::FrameReader reader;
  struct Frame {
    std::string bytes;
    bool isPing;  // a Ping that cannot be written ends the link; a Pong is let go
  };
  std::deque<Frame> outgoing;  // the first is being written
  net::steady_timer wake;      // cancelled to wake the writer
  // The first Ping sent since the last byte arrived; unset while the server is heard.
  std::optional<Clock::time_point> unansweredPing;
};

std::array<unsigned char, 4> freshMask() {
  std::array<unsigned char, 4> mask{};
  if (RAND_bytes(mask.data(), static_cast<int>(mask.size())) != 1)
    throw std::runtime_error("no random bytes for a frame mask");
  return mask;
}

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
      const Attempt outcome = request->secure ? co_await attempt<TlsStream>(*request, retry)
                                              : co_await attempt<PlainStream>(*request, retry);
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

  template <class Stream>
  net::awaitable<Attempt> attempt(const DialTarget& to, RetryDelay& retry) {
    const auto cs = co_await net::this_coro::cancellation_state;
    // A fresh TLS configuration for every attempt, alive as long as the stream.
    std::optional<net::ssl::context> tls;
    std::optional<Stream> stream;
    try {
      if constexpr (std::is_same_v<Stream, TlsStream>) {
        tls.emplace(options_.tls.makeContext());
        stream.emplace(strand_, *tls);
      } else {
        stream.emplace(strand_);
      }
    } catch (const std::exception&) {
      co_return Attempt::Failed;  // no TLS context: counts as a failed attempt
    }
    Link link(strand_);
    const error_code ec =
        co_await connect(*stream, link, to, Clock::now() + options_.delays.connectLimit);
    if (stopped(cs))
      co_return Attempt::Cancelled;
    if (ec)
      co_return Attempt::Failed;

    retry.reset();
    if (!report("connected"))
      co_return Attempt::Cancelled;
    co_await readUntilLost(*stream, link);
    if (stopped(cs))
      co_return Attempt::Cancelled;
    if (!report("lost"))
      co_return Attempt::Cancelled;
    const bool waited = co_await wait(options_.delays.lostWait);
    // Dropped without a closing handshake: the socket is simply closed.
    error_code ignored;
    beast::get_lowest_layer(*stream).socket().close(ignored);
    co_return waited ? Attempt::Lost : Attempt::Cancelled;
  }

  net::awaitable<error_code> connect(PlainStream& stream, Link& link, const DialTarget& to,
                                     Clock::time_point end) {
    if (auto ec = co_await dialTcp(stream, to, end))
      co_return ec;
    co_return co_await upgrade(stream, link, to);
  }

  net::awaitable<error_code> connect(TlsStream& stream, Link& link, const DialTarget& to,
                                     Clock::time_point end) {
    if (auto ec = co_await dialTcp(beast::get_lowest_layer(stream), to, end))
      co_return ec;
    if (auto ec = co_await tlsHandshake(stream, to))
      co_return ec;
    co_return co_await upgrade(stream, link, to);
  }

  // The opening handshake, within the connect limit that dialTcp set on the TCP stream.
  // Bytes that follow the answer (the first frames) stay in link.input.
  template <class Stream>
  net::awaitable<error_code> upgrade(Stream& stream, Link& link, const DialTarget& to) {
    const std::string key = websocket::makeKey();
    const std::string request = websocket::upgradeRequest(to, key, options_.origin);
    auto [writeError, written] =
        co_await net::async_write(stream, net::buffer(request), net::as_tuple(net::use_awaitable));
    (void)written;
    if (writeError)
      co_return writeError;
    http::response_parser<http::empty_body> parser;
    auto [readError, read] = co_await http::async_read_header(stream, link.input, parser,
                                                              net::as_tuple(net::use_awaitable));
    (void)read;
    if (readError)
      co_return readError;
    if (!websocket::acceptsUpgrade(parser.get(), key))
      co_return make_error_code(beast::websocket::error::upgrade_declined);
    // The connect limit is over; from here only the keep-alive decides about the link.
    beast::get_lowest_layer(stream).expires_never();
    co_return error_code{};
  }

  // Runs the connection until it is lost: a Close frame, the end of the stream, a read or
  // protocol error, a failed Ping, or a server that stays silent past the Pong deadline.
  template <class Stream>
  net::awaitable<void> readUntilLost(Stream& stream, Link& link) {
    using namespace net::experimental::awaitable_operators;
    co_await (endsLink(stream, readLoop(stream, link)) ||
              endsLink(stream, writeLoop(stream, link)) || endsLink(stream, keepAlive(link)));
  }

  // Whichever part ends first ends the link: the socket's pending read and write are
  // aborted at once, since a write stuck behind a silent peer might not heed cancellation.
  template <class Stream>
  static net::awaitable<void> endsLink(Stream& stream, net::awaitable<void> part) {
    co_await std::move(part);
    beast::get_lowest_layer(stream).cancel();
  }

  template <class Stream>
  net::awaitable<void> readLoop(Stream& stream, Link& link) {
    constexpr std::size_t kReadChunk = 64 * 1024;
    for (;;) {
      for (;;) {
        const auto data = link.input.cdata();
        const auto step =
            link.reader.next(std::string_view(static_cast<const char*>(data.data()), data.size()));
        if (step.event == Event::Close || step.event == Event::Error)
          co_return;
        if (step.event == Event::Text && !cancelledNow())
          observer_->text(step.payload);
        else if (step.event == Event::Ping)
          send(link, websocket::clientFrame(Opcode::Pong, step.payload, freshMask()), false);
        link.input.consume(step.consumed);
        if (step.event == Event::NeedMore)
          break;
      }
      // A large message may have grown the buffer; it is given back once drained.
      if (link.input.size() == 0 && link.input.capacity() > 4 * kReadChunk)
        link.input.shrink_to_fit();
      auto [ec, size] = co_await stream.async_read_some(link.input.prepare(kReadChunk),
                                                        net::as_tuple(net::use_awaitable));
      if (ec)
        co_return;
      link.input.commit(size);
      link.unansweredPing.reset();  // the server is alive
    }
  }

  // Queues a frame for the writer (at most one write is in flight).
  static void send(Link& link, std::string frame, bool isPing) {
    link.outgoing.push_back({std::move(frame), isPing});
    link.wake.cancel();
  }

  template <class Stream>
  net::awaitable<void> writeLoop(Stream& stream, Link& link) {
    const auto cs = co_await net::this_coro::cancellation_state;
    for (;;) {
      while (link.outgoing.empty()) {
        (void)co_await link.wake.async_wait(net::as_tuple(net::use_awaitable));
        if (cs.cancelled() != net::cancellation_type::none)
          co_return;
      }
      auto [ec, written] = co_await net::async_write(
          stream, net::buffer(link.outgoing.front().bytes), net::as_tuple(net::use_awaitable));
      (void)written;
      const bool wasPing = link.outgoing.front().isPing;
      link.outgoing.pop_front();
      // A failed Ping loses the connection; a failed Pong is let go (the next read will tell).
      if (ec && wasPing)
        co_return;
    }
  }

  // A Ping at once and then every keepAlive; after each Ping the server must be heard (any
  // byte) within pongDeadline, else the link is taken for dead.
  net::awaitable<void> keepAlive(Link& link) {
    const auto& d = options_.delays;
    net::steady_timer timer(strand_);
    auto nextPing = Clock::now();
    for (;;) {
      const auto now = Clock::now();
      if (link.unansweredPing && now >= *link.unansweredPing + d.pongDeadline)
        co_return;
      if (now >= nextPing) {
        send(link, websocket::clientFrame(Opcode::Ping, {}, freshMask()), true);
        if (!link.unansweredPing)
          link.unansweredPing = now;
        nextPing += d.keepAlive;
      }
      auto wakeAt = nextPing;
      if (link.unansweredPing)
        wakeAt = std::min(wakeAt, *link.unansweredPing + d.pongDeadline);
      timer.expires_at(wakeAt);
      auto [ec] = co_await timer.async_wait(net::as_tuple(net::use_awaitable));
      if (ec)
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
