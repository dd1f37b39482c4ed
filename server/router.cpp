/*
 * Turns a parsed request into a response through one table of exact API paths, with static pages
 * as the fallback for other GET requests. Handled requests pass through route, then finish, then
 * the optional log line; requests refused with only a status skip route but share the other two
 * steps. Within route the order matters: preflights are answered first, then the method is
 * checked, and only then is the session looked up for endpoints that need one.
 */
#include "server/router.h"

#include <chrono>
#include <cstdio>
#include <map>

#include "server/api.h"
#include "server/static_pages.h"

namespace sorabel::server {
namespace {

using Endpoint = Response (*)(ApiContext&, const Request&);
using SignedInEndpoint = Response (*)(ApiContext&, const Request&, const Authed&);

// The signature of the endpoint function picks the constructor, so exactly one of `open` and
// `signedIn` is set. Giving an endpoint an Authed parameter is what puts it behind authentication.
struct Route {
  Route(bool g, bool p, Endpoint e) : get(g), post(p), open(e) {}
  Route(bool g, bool p, SignedInEndpoint e) : get(g), post(p), signedIn(e) {}
  bool get;
  bool post;
  Endpoint open = nullptr;
  SignedInEndpoint signedIn = nullptr;
};

const std::map<std::string, Route, std::less<>>& routes() {
  static const std::map<std::string, Route, std::less<>> table = {
      {"/api/app.php", {true, false, api::app}},
      {"/api/data.php", {true, false, api::data}},
      {"/api/login.php", {false, true, api::login}},
      {"/api/register.php", {false, true, api::registerAccount}},
      {"/api/me.php", {true, false, api::me}},
      {"/api/logout.php", {false, true, api::logout}},
      {"/api/settings.php", {false, true, api::settings}},
      {"/api/password.php", {false, true, api::password}},
      {"/api/upload.php", {false, true, api::upload}},
      {"/api/remove.php", {false, true, api::remove}},
      {"/api/file.php", {true, false, api::file}},
      {"/api/templates.php", {true, false, api::templates}},
      {"/api/queue.php", {true, true, api::queue}},
      {"/api/history.php", {true, true, api::history}},
      {"/api/report.php", {false, true, api::report}},
      {"/api/push.php", {false, true, api::push}},
      {"/api/overlay.php", {true, false, api::overlay}},
      {"/api/events.php", {true, false, api::events}},
      {"/api/widget.php", {true, false, api::widget}},
  };
  return table;
}

bool isApi(std::string_view path) {
  return path.substr(0, 5) == "/api/";
}

// Overlay and widget addresses carry the account's overlay key, a capability: the log shows
// them without it.
std::string loggedPath(std::string_view path) {
  if (path.substr(0, 3) == "/o/")
    return "/o/*";
  if (path.substr(0, 3) == "/w/") {
    auto kind = path.rfind('/');
    return "/w/*" + std::string(kind > 2 ? path.substr(kind) : "");
  }
  return std::string(path);
}

Response notFound(std::string_view path) {
  if (isApi(path))
    return fail(404, errors::kNotFound);
  Response r;
  r.status = 404;
  r.contentType = "text/plain; charset=utf-8";
  r.body = "Halaman tidak ditemukan\n";
  return r;
}

}  // namespace

Router::Router(ApiContext ctx, bool logRequests) : ctx_(std::move(ctx)), log_(logRequests) {}

Response Router::route(Request& req) {
  const bool allowedOrigin = ctx_.config.allowedOrigins.count(std::string(req.header("origin")));
  // Answered before the table and authentication, because browsers send preflights without the
  // Authorization header. The path is not looked up, so an unknown one gets the same answer.
  if (req.method == "OPTIONS") {
    Response r;
    r.status = allowedOrigin ? 204 : 403;
    if (allowedOrigin) {
      r.setHeader("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
      r.setHeader("Access-Control-Allow-Headers", "Authorization, Content-Type");
      r.setHeader("Access-Control-Max-Age", "600");
    }
    return r;
  }
  auto it = routes().find(req.path);
  if (it != routes().end()) {
    const Route& route = it->second;
    // Checked before the session, so a wrong method gets 405 even from a caller who is not signed
    // in.
    bool allowed = (req.method == "GET" && route.get) || (req.method == "POST" && route.post);
    if (!allowed) {
      Response r = fail(405, errors::kMethod);
      r.setHeader("Allow", route.get && route.post ? "GET, POST" : route.get ? "GET" : "POST");
      return r;
    }
    if (route.open)
      return route.open(ctx_, req);
    // Signed-in endpoints run only past this point and can rely on a valid Authed; open ones
    // receive just the context and the request.
    auto a = authenticate(ctx_, req);
    if (!a)
      return fail(401, errors::kSession);
    return route.signedIn(ctx_, req, *a);
  }
  // An unknown API path never reaches the static pages and gets the API's own 404 below.
  if (req.method == "GET" && !isApi(req.path)) {
    if (auto page = staticPage(req))
      return std::move(*page);
  }
  return notFound(req.path);
}

// Runs on error answers too, so a page from an allowed origin can read a 401 or 404. The origin is
// echoed back rather than sent as a wildcard, and Vary keeps a cache from reusing the answer for
// another origin.
void Router::finish(const Request& req, Response& res) const {
  res.setHeader("X-Content-Type-Options", "nosniff");
  std::string origin(req.header("origin"));
  if (!origin.empty() && ctx_.config.allowedOrigins.count(origin)) {
    res.setHeader("Access-Control-Allow-Origin", origin);
    res.setHeader("Vary", "Origin");
  }
}

Response Router::handle(Request& req) {
  auto start = std::chrono::steady_clock::now();
  Response res = route(req);
  finish(req, res);
  if (log_) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    std::string line = req.method + " " + loggedPath(req.path) + " " + std::to_string(res.status) +
                       " " + std::to_string(ms) + "ms\n";
    // The line goes out in a single call, since stdio locks the stream per call and lines from
    // concurrent requests would otherwise mix.
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  return res;
}

// Matches on the path alone, whatever the method. The paths repeat those in the route table, so
// renaming one there means changing it here.
bool Router::isSlow(const Request& head) const {
  return head.path == "/api/login.php" || head.path == "/api/register.php" ||
         head.path == "/api/password.php";
}

// `head` may be incomplete, hence the "-" for an empty method or path. Any status other than 413
// and 500 is answered as 400.
Response Router::reject(int status, const Request& head) {
  Response res;
  switch (status) {
    case 413:
      res = fail(413, head.path == "/api/upload.php" ? errors::kFileTooLarge : errors::kTooLarge);
      break;
    case 500:
      res = fail(500, errors::kServer);
      break;
    default:
      res = fail(400, errors::kBadJson);
  }
  finish(head, res);
  if (log_) {
    std::string line = (head.method.empty() ? "-" : head.method) + " " +
                       (head.path.empty() ? "-" : loggedPath(head.path)) + " " +
                       std::to_string(res.status) + " rejected\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  return res;
}

}  // namespace sorabel::server
