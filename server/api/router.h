// Routes each request to its endpoint or page, answers CORS preflights, adds the headers
// every answer carries, and writes one log line per request (method, path, status, time;
// never the query, a header or a body, so no token, key or password reaches the log).
//
// Thread safety: handle() runs on the work pool, handleInline() and reject() on connection
// strands; all may run concurrently.
#pragma once

#include <chrono>
#include <memory>

#include "server/api/api_context.h"
#include "server/api/body_limits.h"
#include "server/http/http_server.h"

namespace sorabel::server {

class Router final : public HttpHandler {
 public:
  Router(ApiContext ctx, bool logRequests);

  Response handle(Request& request) override;
  std::optional<Response> admit(const Request& head) override;
  Response reject(int status, const Request& head) override;
  // Sign-in, sign-up and password change: they hash passwords.
  bool isSlow(const Request& head) const override;
  // bodyLimitFor(head.path).
  std::size_t bodyLimit(const Request& head) const override;
  // Preflights, pages, refusals and the endpoints that touch no storage; and, when the
  // storage's reads never wait (SQLite), the GETs that only read (me.php, overlay.php) unless
  // the token's end is due to move.
  std::optional<Response> handleInline(Request& request) override;

 public:
  struct Route;  // one entry of the route table (router.cpp)

 private:
  // What the request line and headers decide: an answer (a preflight, an unknown path, a
  // wrong method, a missing token), or the route to run with the signed-in user.
  struct Screened {
    std::optional<Response> answer;
    const Route* route = nullptr;  // null: a page outside /api/
    std::optional<Authed> authed;
  };
  Screened screen(const Request& request);
  Response route(Request& request);
  Response routeMakingRoom(Request& request);
  void finish(const Request& request, Response& response) const;
  // finish() and the log line, timed from `start`.
  Response answered(const Request& request, Response response,
                    std::chrono::steady_clock::time_point start) const;
  void log(const Request& request, int status, std::string_view tail) const;

  ApiContext ctx_;
  bool log_;
};

}  // namespace sorabel::server
