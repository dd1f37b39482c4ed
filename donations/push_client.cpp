#include "donations/push_client.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/url/parse.hpp>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "host/host_state.h"
#include "net/dial.h"

namespace sorabel {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using Clock = std::chrono::steady_clock;
using Request = http::request<http::string_body>;

namespace {

// A token is sent inside a header; a control character in it would split or end the
// header, so such a request cannot be formed (tab is legal in a field value).
bool isHeaderSafe(std::string_view value) {
  for (const unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7f)
      return false;
  }
  return true;
}

std::optional<DialTarget> pushTarget(const SessionState& session) {
  std::string address = session.api;
  address += kPushPath;
  const auto url = boost::urls::parse_absolute_uri(address);
  if (!url)
    return std::nullopt;
  DialTarget to;
  if (!makeDialTarget(*url, "http", "https", to))
    return std::nullopt;
  return to;
}

Request makeRequest(const DialTarget& to, const SessionState& session, std::string body) {
  Request request{http::verb::post, to.target, 11};
  request.set(http::field::host, to.hostField);
  request.set(http::field::authorization, "Bearer " + session.token);
  request.set(http::field::content_type, "application/json");
  request.set(http::field::user_agent, std::string("Sorabel/") + kVersion);
  request.body() = std::move(body);
  request.prepare_payload();
  return request;
}

// Sends the request and reads the response's header only; the status, or 0 on any error.
template <class Stream>
net::awaitable<unsigned> exchange(Stream& stream, const Request& request) {
  auto [writeError, written] =
      co_await http::async_write(stream, request, net::as_tuple(net::use_awaitable));
  (void)written;
  if (writeError)
    co_return 0;
  beast::flat_buffer buffer;
  http::response_parser<http::empty_body> parser;
  parser.skip(true);  // the body is never read, whatever the status says about it
  auto [readError, read] =
      co_await http::async_read_header(stream, buffer, parser, net::as_tuple(net::use_awaitable));
  (void)read;
  if (readError)
    co_return 0;
  co_return parser.get().result_int();
}

// 0 stands for no answer at all.
PushOutcome outcomeOf(unsigned status) {
  if (status >= 200 && status <= 299)
    return PushOutcome::Delivered;
  // The service's judgement of this request (a bad body, an ended token, too large) stands
  // however often it is asked again; a time-out, a rate limit or a server fault may pass.
  const bool judged = status >= 400 && status <= 499 && status != 408 && status != 429;
  return judged ? PushOutcome::Refused : PushOutcome::Failed;
}

class OverlayPushClient final : public PushClient {
 public:
  explicit OverlayPushClient(PushOptions options) : options_(std::move(options)) {}

  net::awaitable<PushOutcome> push(SessionState session, std::string body) override {
    if (session.token.empty())
      co_return PushOutcome::NotSent;
    const auto to = pushTarget(session);
    if (!to || !isHeaderSafe(session.token))
      co_return PushOutcome::Refused;
    const Request request = makeRequest(*to, session, std::move(body));
    // The connection's handlers, and the resolver's watchdog, run on a strand of their own.
    auto strand = net::make_strand(co_await net::this_coro::executor);
    try {
      const unsigned status = co_await net::co_spawn(
          strand, send(strand, *to, request, Clock::now() + options_.limit), net::use_awaitable);
      co_return outcomeOf(status);
    } catch (const std::exception&) {
      co_return PushOutcome::Failed;
    }
  }

 private:
  net::awaitable<unsigned> send(net::strand<net::any_io_executor> strand, DialTarget to,
                                const Request& request, Clock::time_point deadline) {
    if (!to.secure) {
      beast::tcp_stream stream(strand);
      if (co_await dialTcp(stream, to, deadline))
        co_return 0;
      co_return co_await exchange(stream, request);
    }
    net::ssl::context tls = options_.tls.makeContext();
    net::ssl::stream<beast::tcp_stream> stream(strand, tls);
    if (co_await dialTcp(beast::get_lowest_layer(stream), to, deadline))
      co_return 0;
    if (co_await tlsHandshake(stream, to))
      co_return 0;
    co_return co_await exchange(stream, request);
  }

  const PushOptions options_;
};

}  // namespace

std::shared_ptr<PushClient> makePushClient() {
  return makePushClient(PushOptions{});
}

std::shared_ptr<PushClient> makePushClient(PushOptions options) {
  return std::make_shared<OverlayPushClient>(std::move(options));
}

}  // namespace sorabel
