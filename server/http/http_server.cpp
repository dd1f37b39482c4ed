#include "server/http/http_server.h"

#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>
#include <chrono>
#include <iostream>
#include <mutex>
#include <unordered_map>

#include "server/http/client_group.h"
#include "server/http/deadline_watch.h"
#include "server/http/event_stream.h"
#include "server/http/response_head.h"

namespace sorabel::server {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

namespace {

constexpr auto kReadTimeout = 30s;
// An 8 MB upload over a slow uplink takes a while; the control panel itself waits 60 s.
constexpr auto kBodyTimeout = 120s;
constexpr auto kWriteTimeout = 30s;
constexpr auto kHeartbeat = 15s;
constexpr std::size_t kHeaderLimit = 16 * 1024;
// After refusing an oversized body we read and drop up to this much more, so that the client
// sees the 413 instead of a reset connection.
constexpr std::size_t kDrainLimit = 16 * 1024 * 1024;
constexpr auto kDrainTimeout = 5s;
// Bodies up to this size are read without asking the in-flight budget.
constexpr std::size_t kSmallBody = 64 * 1024;
// Written straight to a connection over the caps, before it is closed.
constexpr std::string_view kBusyAnswer =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
    "Content-Length: 5\r\nRetry-After: 5\r\nConnection: close\r\n\r\nbusy\n";

const auto tuple = net::as_tuple(net::use_awaitable);

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Copies the request line and headers; false when the target is not a valid origin form.
bool readHead(const http::request_parser<http::string_body>::value_type& m, Request& out) {
  out.headOnly = m.method() == http::verb::head;
  out.method = out.headOnly ? std::string("GET") : std::string(m.method_string());
  for (const auto& f : m) {
    auto name = lower(f.name_string());
    // A repeated header keeps its first value; we never need a list.
    out.headers.try_emplace(std::move(name), std::string(f.value()));
  }
  auto target = boost::urls::parse_origin_form(m.target());
  if (!target)
    return false;
  out.path = target->path();
  for (auto p : target->params()) {
    out.query.try_emplace(p.key, p.has_value ? p.value : std::string());
  }
  return true;
}

std::string trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return lower(s);
}

// Why the request's framing cannot be trusted (0 when it can). Two readers of one request
// must never disagree on where its body ends, or the rest runs as a second request: only a
// Transfer-Encoding whose last coding is "chunked" frames a body, never together with a
// Content-Length; HTTP/1.1 needs exactly one Host.
int framingProblem(const http::request_parser<http::string_body>::value_type& m) {
  if (m.version() >= 11 && m.count(http::field::host) != 1)
    return 400;
  if (m.count(http::field::transfer_encoding) == 0)
    return 0;
  if (m.version() < 11 || m.count(http::field::content_length) != 0)
    return 400;
  std::vector<std::string> codings;
  for (auto it = m.find(http::field::transfer_encoding);
       it != m.end() && it->name() == http::field::transfer_encoding; ++it) {
    std::string_view v = it->value();
    for (;;) {
      auto comma = v.find(',');
      codings.push_back(trimmed(v.substr(0, comma)));
      if (comma == std::string_view::npos)
        break;
      v.remove_prefix(comma + 1);
    }
  }
  if (codings.empty() || codings.back() != "chunked")
    return 400;
  // gzip and the like before the chunking: a body we cannot decode.
  return codings.size() == 1 ? 0 : 501;
}

net::awaitable<std::optional<Response>> runAdmit(std::shared_ptr<HttpHandler> handler,
                                                 const Request* req) {
  co_return handler->admit(*req);
}

// A plain coroutine function, not a lambda: its arguments live in the coroutine frame, while a
// lambda's captures would die with the temporary lambda object.
net::awaitable<Response> runHandler(std::shared_ptr<HttpHandler> handler, Request* req) {
  co_return handler->handle(*req);
}

// What an event stream's writer and its reader share.
struct StreamState {
  explicit StreamState(net::any_io_executor e) : timer(std::move(e)) {}
  net::steady_timer timer;  // the writer waits on it; cancelled to wake it
  bool peerGone = false;
};

// Reads (and drops) whatever the page sends until the connection ends, so that a page that
// goes away is noticed at once, not only at the next heartbeat.
net::awaitable<void> readUntilClosed(tcp::socket* socket, std::shared_ptr<StreamState> state) {
  std::array<char, 512> sink{};
  for (;;) {
    auto [ec, n] = co_await socket->async_read_some(net::buffer(sink), tuple);
    if (ec)
      break;
  }
  state->peerGone = true;
  state->timer.cancel();
}

// A header that would carry a control character (taken from a request somewhere) turns the
// answer into a 500 instead of reaching the client.
bool headersSafe(const Response& r) {
  if (!safeHeaderValue(r.contentType))
    return false;
  for (const auto& [name, value] : r.headers) {
    if (!safeHeaderValue(name) || !safeHeaderValue(value))
      return false;
  }
  return true;
}

// The answer as it may go out: one with a control character in a header becomes a 500.
Response safeAnswer(Response&& r) {
  if (headersSafe(r))
    return std::move(r);
  std::cerr << "sorabel-server: an answer with a control character in a header was "
               "replaced by a 500\n";
  Response error;
  error.status = 500;
  error.contentType = "text/plain; charset=utf-8";
  error.body = "server error\n";
  return error;
}

// What one connection works with: the socket, its time limit, the bytes read ahead and the
// buffer its answers' heads are written into (kept, so that a keep-alive connection does
// not allocate one per answer).
struct Connection {
  explicit Connection(tcp::socket s) : socket(std::move(s)), deadline(socket) {}
  tcp::socket socket;
  DeadlineWatch deadline;
  beast::flat_buffer buffer;
  std::string head;
  // The exchange being answered is a HEAD: its answers carry no body, whatever their status.
  bool answeringHead = false;
};

}  // namespace

struct HttpServer::Impl : std::enable_shared_from_this<Impl> {
  Impl(std::vector<net::any_io_executor> n, bool oneThreadEach, net::any_io_executor w,
       net::any_io_executor sw, std::shared_ptr<HttpHandler> h, ConnectionLimits l)
      : network(std::move(n)),
        oneThreadEach(oneThreadEach),
        work(std::move(w)),
        slowWork(std::move(sw)),
        handler(std::move(h)),
        limits(l),
        acceptor(net::make_strand(network.front())) {}

  // The executor of the next connection: an executor run by one thread is a strand already.
  net::any_io_executor connectionExecutor() {
    auto& e = network[nextNetwork++ % network.size()];
    return oneThreadEach ? e : net::any_io_executor(net::make_strand(e));
  }

  std::vector<net::any_io_executor> network;
  const bool oneThreadEach;
  std::size_t nextNetwork = 0;  // used on the acceptor's strand only
  net::any_io_executor work;
  net::any_io_executor slowWork;
  std::shared_ptr<HttpHandler> handler;
  const ConnectionLimits limits;
  tcp::acceptor acceptor;

  std::mutex countMutex;
  std::size_t openConnections = 0;                         // GUARDED_BY(countMutex)
  std::unordered_map<std::string, std::size_t> perClient;  // GUARDED_BY(countMutex)
  std::atomic<std::size_t> bodyBytes{0};

  // One open connection, counted against the caps until it is destroyed.
  class ConnectionSlot {
   public:
    ConnectionSlot(std::shared_ptr<Impl> owner, std::string client)
        : owner_(std::move(owner)), client_(std::move(client)) {}
    ~ConnectionSlot() { owner_->release(client_); }
    ConnectionSlot(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(const ConnectionSlot&) = delete;

   private:
    std::shared_ptr<Impl> owner_;
    std::string client_;
  };

  std::unique_ptr<ConnectionSlot> admitConnection(const std::string& client) {
    {
      std::lock_guard lock(countMutex);
      if (openConnections >= limits.maxConnections)
        return nullptr;
      std::size_t& mine = perClient[client];
      if (limits.maxPerClient && mine >= limits.maxPerClient) {
        if (mine == 0)
          perClient.erase(client);
        return nullptr;
      }
      ++mine;
      ++openConnections;
    }
    return std::make_unique<ConnectionSlot>(shared_from_this(), client);
  }

  void release(const std::string& client) {
    std::lock_guard lock(countMutex);
    --openConnections;
    auto it = perClient.find(client);
    if (it != perClient.end() && --it->second == 0)
      perClient.erase(it);
  }

  // A share of the in-flight body budget, given back when destroyed.
  class BodyReservation {
   public:
    BodyReservation() = default;
    BodyReservation(std::atomic<std::size_t>* pool, std::size_t bytes)
        : pool_(pool), bytes_(bytes) {}
    BodyReservation(BodyReservation&& o) noexcept
        : pool_(std::exchange(o.pool_, nullptr)), bytes_(o.bytes_) {}
    BodyReservation& operator=(BodyReservation&& o) noexcept {
      std::swap(pool_, o.pool_);
      std::swap(bytes_, o.bytes_);
      return *this;
    }
    ~BodyReservation() {
      if (pool_)
        pool_->fetch_sub(bytes_);
    }

   private:
    std::atomic<std::size_t>* pool_ = nullptr;
    std::size_t bytes_ = 0;
  };

  // False when `bytes` more would go over the budget.
  bool reserveBody(std::size_t bytes, BodyReservation& out) {
    std::size_t current = bodyBytes.load();
    do {
      if (current + bytes > limits.bodyBytesInFlight)
        return false;
    } while (!bodyBytes.compare_exchange_weak(current, current + bytes));
    out = BodyReservation(&bodyBytes, bytes);
    return true;
  }

  net::awaitable<void> acceptLoop() {
    auto self = shared_from_this();
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(connectionExecutor(), tuple);
      if (ec == net::error::operation_aborted || !acceptor.is_open())
        co_return;
      if (ec) {
        // Out of descriptors and the like: wait a little instead of spinning.
        net::steady_timer t(acceptor.get_executor(), 100ms);
        co_await t.async_wait(tuple);
        continue;
      }
      beast::error_code addressError;
      auto peer = socket.remote_endpoint(addressError);
      std::string remote = addressError ? std::string() : peer.address().to_string();
      auto slot = admitConnection(clientGroup(remote));
      if (!slot) {
        // Over a cap: a short answer written without waiting, then the connection ends.
        beast::error_code ignored;
        socket.non_blocking(true, ignored);
        socket.write_some(net::buffer(kBusyAnswer.data(), kBusyAnswer.size()), ignored);
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
        continue;
      }
      auto exec = socket.get_executor();
      net::co_spawn(exec, session(std::move(socket), std::move(remote), std::move(slot)),
                    net::detached);
    }
  }

  net::awaitable<void> writeResponse(Connection& c, Response&& r, unsigned version, bool keepAlive,
                                     bool& ok) {
    Response answer = safeAnswer(std::move(r));
    c.head.clear();
    appendResponseHead(c.head, answer, version, keepAlive, answer.body.size());
    std::array<net::const_buffer, 2> parts{net::buffer(c.head), net::const_buffer()};
    if (statusHasBody(answer.status) && !c.answeringHead)
      parts[1] = net::buffer(answer.body);
    c.deadline.expiresAfter(kWriteTimeout);
    auto [ec, n] = co_await net::async_write(c.socket, parts, tuple);
    ok = !ec;
  }

// GCC 12 mistakes the coroutine frame's own operator new and delete (Asio's recycling
// allocator) for a mismatched pair once they are inlined (GCC bug 109224).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
  net::awaitable<void> session(tcp::socket socket, std::string remote,
                               [[maybe_unused]] std::unique_ptr<ConnectionSlot> slot) {
    // `slot` counts the connection against the caps for as long as this coroutine lives.
    auto self = shared_from_this();
    Connection c(std::move(socket));
    for (;;) {
      http::request_parser<http::string_body> parser;
      parser.header_limit(kHeaderLimit);
      parser.body_limit(kDrainLimit);
      c.deadline.expiresAfter(kReadTimeout);
      c.answeringHead = false;
      auto [ec, n] = co_await http::async_read_header(c.socket, c.buffer, parser, tuple);
      if (ec) {
        // A request we could not parse gets a 400; a closed or idle connection just ends.
        if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
            ec != http::error::end_of_stream && ec != http::error::partial_message) {
          Request head;
          head.remoteAddress = remote;
          bool ok = false;
          co_await writeResponse(c, handler->reject(400, head), 11, false, ok);
        }
        break;
      }
      auto& msg = parser.get();
      const unsigned version = msg.version();
      c.answeringHead = msg.method() == http::verb::head;
      Request req;
      req.remoteAddress = remote;
      if (!readHead(msg, req)) {
        bool ok = false;
        co_await writeResponse(c, handler->reject(400, req), version, false, ok);
        break;
      }
      if (int problem = framingProblem(msg)) {
        co_await refuse(c, handler->reject(problem, req), version);
        break;
      }
      const std::size_t limit = handler->bodyLimit(req);
      auto length = parser.content_length();
      if (length && *length > limit) {
        co_await refuse(c, handler->reject(413, req), version);
        break;
      }
      parser.body_limit(limit);
      BodyReservation reservation;
      // A small body usually comes in with its head: it is read already and holds nothing up,
      // and the endpoint makes the same checks, so only a body still to come is screened.
      const bool bodyHere = length && *length <= c.buffer.size();
      if (parser.chunked() || (length && *length > 0 && !bodyHere)) {
        // Whatever can be refused from the head is refused before a byte of the body is
        // read, so nobody without an account makes the service hold large bodies.
        std::optional<Response> early;
        try {
          early = co_await net::co_spawn(work, runAdmit(handler, &req), net::use_awaitable);
        } catch (const std::exception& e) {
          std::cerr << "sorabel-server: " << req.method << " " << req.path
                    << " failed: " << e.what() << "\n";
          early = handler->reject(500, req);
        }
        if (early) {
          co_await refuse(c, std::move(*early), version);
          break;
        }
        const std::size_t expected = length ? *length : limit;
        if (expected > kSmallBody && !reserveBody(expected, reservation)) {
          co_await refuse(c, handler->reject(503, req), version);
          break;
        }
        if (lower(req.header("expect")) == "100-continue") {
          static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
          c.deadline.expiresAfter(kWriteTimeout);
          auto [wec, wn] = co_await net::async_write(
              c.socket, net::buffer(kContinue.data(), kContinue.size()), tuple);
          if (wec)
            break;
        }
      }
      c.deadline.expiresAfter(kBodyTimeout);
      auto [bec, bn] = co_await http::async_read(c.socket, c.buffer, parser, tuple);
      if (bec == http::error::body_limit) {
        bool ok = false;
        co_await writeResponse(c, handler->reject(413, req), version, false, ok);
        break;
      }
      if (bec) {
        if (bec == http::error::partial_message || c.deadline.expired())
          break;
        bool ok = false;
        co_await writeResponse(c, handler->reject(400, req), version, false, ok);
        break;
      }
      const bool keepAlive = msg.keep_alive();
      req.body = std::move(msg.body());

      Response res;
      try {
        if (auto answered = handler->handleInline(req))
          res = std::move(*answered);
        else
          res = co_await net::co_spawn(handler->isSlow(req) ? slowWork : work,
                                       runHandler(handler, &req), net::use_awaitable);
      } catch (const std::exception& e) {
        std::cerr << "sorabel-server: " << req.method << " " << req.path << " failed: " << e.what()
                  << "\n";
        res = handler->reject(500, req);
      }
      req.body.clear();
      req.body.shrink_to_fit();
      reservation = BodyReservation();
      if (res.events) {
        co_await streamEvents(c, std::move(res), version);
        break;
      }
      bool ok = false;
      co_await writeResponse(c, std::move(res), version, keepAlive, ok);
      if (!ok || !keepAlive)
        break;
    }
    beast::error_code ignored;
    c.socket.shutdown(tcp::socket::shutdown_send, ignored);
    c.socket.close(ignored);
  }
#pragma GCC diagnostic pop

  // Answers and closes a connection whose body will not be read: the client may still be
  // sending it, so what arrives is dropped within bounds and the connection then closes, so
  // that the client sees the answer rather than a reset.
  net::awaitable<void> refuse(Connection& c, Response res, unsigned version) {
    bool ok = false;
    co_await writeResponse(c, std::move(res), version, false, ok);
    if (!ok)
      co_return;
    beast::error_code ignored;
    c.socket.shutdown(tcp::socket::shutdown_send, ignored);
    std::size_t dropped = c.buffer.size();
    c.buffer.consume(c.buffer.size());
    c.deadline.expiresAfter(kDrainTimeout);
    std::array<char, 16384> sink{};
    while (dropped < kDrainLimit) {
      auto [ec, n] = co_await c.socket.async_read_some(net::buffer(sink), tuple);
      if (ec)
        break;
      dropped += n;
    }
  }

  net::awaitable<void> streamEvents(Connection& c, Response res, unsigned version) {
    auto exec = co_await net::this_coro::executor;
    Response head;
    head.status = res.status;
    head.contentType = "text/event-stream; charset=utf-8";
    head.headers = {{"Cache-Control", "no-cache, no-transform"}, {"X-Accel-Buffering", "no"}};
    head.headers.insert(head.headers.end(), res.headers.begin(), res.headers.end());
    head = safeAnswer(std::move(head));
    c.head.clear();
    // The stream ends with the connection: no length, and the connection is not kept.
    appendResponseHead(c.head, head, version, false, std::nullopt);
    c.deadline.expiresAfter(kWriteTimeout);
    auto [hec, hn] = co_await net::async_write(c.socket, net::buffer(c.head), tuple);
    if (hec || c.answeringHead)
      co_return;

    auto shared = std::make_shared<StreamState>(exec);
    std::weak_ptr<StreamState> weak = shared;
    res.events->setWake([exec, weak] {
      net::post(exec, [weak] {
        if (auto s = weak.lock())
          s->timer.cancel();
      });
    });
    net::co_spawn(exec, readUntilClosed(&c.socket, shared), net::detached);

    for (;;) {
      if (shared->peerGone || res.events->closed())
        break;
      std::vector<SseFrame> frames = res.events->takeFrames();
      if (!frames.empty()) {
        // The frames are shared with the hub and other pages: written as they are.
        std::vector<net::const_buffer> buffers;
        buffers.reserve(frames.size());
        for (const auto& f : frames)
          buffers.emplace_back(f->data(), f->size());
        c.deadline.expiresAfter(kWriteTimeout);
        auto [ec, n] = co_await net::async_write(c.socket, buffers, tuple);
        if (ec)
          break;
        continue;
      }
      shared->timer.expires_after(kHeartbeat);
      auto [ec] = co_await shared->timer.async_wait(tuple);
      if (!ec) {
        static const std::string heartbeat = ": hb\n\n";
        c.deadline.expiresAfter(kWriteTimeout);
        auto [wec, wn] = co_await net::async_write(c.socket, net::buffer(heartbeat), tuple);
        if (wec)
          break;
      }
    }
    res.events->setWake(nullptr);
    beast::error_code ignored;
    c.socket.shutdown(tcp::socket::shutdown_both, ignored);
    c.socket.cancel(ignored);
    // The reader coroutine uses the socket: wait until it has seen the shutdown (it cancels
    // the timer when it ends) before the stream goes away.
    while (!shared->peerGone) {
      shared->timer.expires_after(1s);
      co_await shared->timer.async_wait(tuple);
    }
  }
};

HttpServer::HttpServer(net::any_io_executor network, net::any_io_executor work,
                       net::any_io_executor slowWork, std::shared_ptr<HttpHandler> handler,
                       ConnectionLimits limits)
    : impl_(std::make_shared<Impl>(std::vector<net::any_io_executor>{std::move(network)}, false,
                                   std::move(work), std::move(slowWork), std::move(handler),
                                   limits)) {}

HttpServer::HttpServer(std::vector<net::any_io_executor> network, net::any_io_executor work,
                       net::any_io_executor slowWork, std::shared_ptr<HttpHandler> handler,
                       ConnectionLimits limits)
    : impl_(std::make_shared<Impl>(std::move(network), true, std::move(work), std::move(slowWork),
                                   std::move(handler), limits)) {}

HttpServer::~HttpServer() {
  stop();
}

std::string HttpServer::start(const std::string& host, unsigned short port) {
  auto address = net::ip::make_address(host);
  tcp::endpoint ep(address, port);
  impl_->acceptor.open(ep.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(ep);
  impl_->acceptor.listen(net::socket_base::max_listen_connections);
  auto bound = impl_->acceptor.local_endpoint();
  net::co_spawn(impl_->acceptor.get_executor(), impl_->acceptLoop(), net::detached);
  std::string h = bound.address().to_string();
  if (bound.address().is_v6())
    h = "[" + h + "]";
  return h + ":" + std::to_string(bound.port());
}

void HttpServer::stop() {
  auto impl = impl_;
  net::post(impl->acceptor.get_executor(), [impl] {
    beast::error_code ignored;
    impl->acceptor.close(ignored);
  });
}

}  // namespace sorabel::server
