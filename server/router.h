// Routes each request to its endpoint or page, answers CORS preflights, adds the headers
// every answer carries, and writes one log line per request (method, path, status, time;
// never the query, a header or a body, so no token, key or password reaches the log).
//
// Thread safety: handle() runs on the work pool, reject() on connection strands; both may
// run concurrently.
#pragma once

#include <memory>

#include "server/api_context.h"
#include "server/http_server.h"

namespace sorabel::server {

class Router final : public HttpHandler {
 public:
  Router(ApiContext ctx, bool logRequests);

  Response handle(Request& request) override;
  Response reject(int status, const Request& head) override;
  // Sign-in, sign-up and password change: they hash passwords.
  bool isSlow(const Request& head) const override;

 private:
  Response route(Request& request);
  void finish(const Request& request, Response& response) const;

  ApiContext ctx_;
  bool log_;
};

}  // namespace sorabel::server
