/*
 * Takes a request from its path and method to a finished answer. The screening step decides what
 * the head alone can settle and is used both before the body is read and again when the request
 * runs; what it lets through goes to an endpoint or a static page. Work that may touch storage is
 * wrapped so that a full disk gets one retry. Answers leave through a common last step that
 * translates errors and adds headers, and are then logged if logging is on. A small set of
 * requests can be answered inline, and the rest are handed back for the full path.
 */
#include "server/api/router.h"

#include <chrono>
#include <cstdio>

#include "server/api/api.h"
#include "server/api/messages.h"
#include "server/api/static_pages.h"
#include "server/util/escaped_text.h"
#include "server/util/text_keyed_map.h"

namespace sorabel::server {

namespace {

using Endpoint = Response (*)(ApiContext&, const Request&);
using SignedInEndpoint = Response (*)(ApiContext&, const Request&, const Authed&);

}  // namespace

// The type of the function pointer picks the constructor, so an endpoint that takes an `Authed` is
// registered as signed-in without a flag in the table. An entry fills either `open`, `signedIn`,
// or `open` together with `signedInPost`.
struct Router::Route {
  Route(bool g, bool p, Endpoint e) : get(g), post(p), open(e) {}
  Route(bool g, bool p, SignedInEndpoint e) : get(g), post(p), signedIn(e) {}
  // GET open to anyone, POST only for a signed-in user.
  Route(Endpoint g, SignedInEndpoint p) : get(true), post(true), open(g), signedInPost(p) {}
  bool get;
  bool post;
  Endpoint open = nullptr;
  SignedInEndpoint signedIn = nullptr;
  SignedInEndpoint signedInPost = nullptr;

  // Null means that the method needs no user and `open` is to run. For overlay.php, GET yields
  // null and POST yields the key renewal.
  SignedInEndpoint signedInFor(std::string_view method) const {
    return signedInPost && method == "POST" ? signedInPost : signedIn;
  }
};

namespace {

using Route = Router::Route;

using RouteTable = TextKeyedMap<Route>;

const RouteTable& routes() {
  // Built once on first use and never changed afterwards, so concurrent requests read it without a
  // lock and `Screened` may keep a pointer to an entry.
  static const RouteTable table = {
      {"/api/app.php", {true, false, api::app}},
      {"/api/health.php", {true, false, api::health}},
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
      {"/api/overlay.php", {api::overlay, api::renewOverlayKey}},
      {"/api/events.php", {true, false, api::events}},
      {"/api/widget.php", {true, false, api::widget}},
  };
  return table;
}

// Endpoints that read nothing from the storage.
bool answersWithoutStorage(std::string_view path) {
  return path == "/api/app.php" || path == "/api/data.php";
}

// Endpoints whose GET only reads a few rows by key.
bool onlyReads(std::string_view path) {
  return path == "/api/me.php" || path == "/api/overlay.php";
}

bool isApi(std::string_view path) {
  return path.substr(0, 5) == "/api/";
}

// Overlay and widget addresses carry the account's overlay key, a capability: the log shows
// them without it. The decoded path may hold any byte: it is escaped, so that a request cannot
// forge log lines.
std::string loggedPath(std::string_view path) {
  if (path.empty())
    return "-";
  if (path.substr(0, 3) == "/o/")
    return "/o/*";
  if (path.substr(0, 3) == "/w/") {
    auto kind = path.rfind('/');
    return escapedText("/w/*" + std::string(kind > 2 ? path.substr(kind) : ""));
  }
  return escapedText(path);
}

// The text for pages is not JSON, so translateError() passes it by.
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

// Must decide from the method, path and headers alone, because admit() calls it with only the
// head. Exactly one outcome holds: an answer, a route, or neither, which stands for a possible
// page.
Router::Screened Router::screen(const Request& req) {
  Screened out;
  if (req.method == "OPTIONS") {
    // Preflights are settled before the route lookup, so an unknown path gets the same reply. The
    // Access-Control-Allow-Origin header is not set here but in finish().
    const bool allowedOrigin = ctx_.config.allowedOrigins.count(req.header("origin"));
    Response r;
    r.status = allowedOrigin ? 204 : 403;
    if (allowedOrigin) {
      r.setHeader("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
      r.setHeader("Access-Control-Allow-Headers", "Authorization, Content-Type");
      r.setHeader("Access-Control-Max-Age", "600");
    }
    out.answer = std::move(r);
    return out;
  }
  auto it = routes().find(req.path);
  if (it != routes().end()) {
    const Route& route = it->second;
    bool allowed = (req.method == "GET" && route.get) || (req.method == "POST" && route.post);
    if (!allowed) {
      Response r = fail(405, errors::kMethod);
      r.setHeader("Allow", route.get && route.post ? "GET, HEAD, POST"
                           : route.get             ? "GET, HEAD"
                                                   : "POST");
      out.answer = std::move(r);
      return out;
    }
    // route() dereferences `authed` for such a route without checking, which holds because a
    // failed sign-in returns here with an answer.
    if (route.signedInFor(req.method)) {
      out.authed = authenticate(ctx_, req);
      if (!out.authed) {
        out.answer = fail(401, errors::kSession);
        return out;
      }
    }
    out.route = &route;
    return out;
  }
  // A GET outside /api/ leaves with neither answer nor route; route() then looks for the page and
  // gives the 404 if there is none.
  if (req.method != "GET" || isApi(req.path))
    out.answer = notFound(req.path);
  return out;
}

Response Router::route(Request& req) {
  Screened s = screen(req);
  if (s.answer)
    return std::move(*s.answer);
  if (!s.route) {
    if (auto page = staticPage(req))
      return std::move(*page);
    return notFound(req.path);
  }
  if (auto signedIn = s.route->signedInFor(req.method))
    return signedIn(ctx_, req, *s.authed);
  return s.route->open(ctx_, req);
}

// A refused request does not reach answered(), so its headers and log line are made here. An
// admitted one is screened again in route().
std::optional<Response> Router::admit(const Request& head) {
  Screened s = screen(head);
  if (!s.answer)
    return std::nullopt;
  finish(head, *s.answer);
  log(head, s.answer->status, "refused before the body");
  return std::move(s.answer);
}

void Router::log(const Request& req, int status, std::string_view tail) const {
  if (!log_)
    return;
  const std::string method = req.headOnly         ? std::string("HEAD")
                             : req.method.empty() ? std::string("-")
                                                  : escapedText(req.method);
  // The line is put together first and written in one call, so that lines of concurrent requests
  // do not mix.
  std::string line = method + " " + loggedPath(req.path) + " " + std::to_string(status) + " " +
                     std::string(tail) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void Router::finish(const Request& req, Response& res) const {
  if (res.status >= 400)  // only error texts are translated
    translateError(res, requestedLanguage(req.header("accept-language")));
  res.setHeader("X-Content-Type-Options", "nosniff");
  std::string_view origin = req.header("origin");
  if (!origin.empty() && ctx_.config.allowedOrigins.count(origin)) {
    // The one matching origin is echoed, and Vary keeps a cache from handing this answer to a page
    // of another origin.
    res.setHeader("Access-Control-Allow-Origin", std::string(origin));
    res.setHeader("Vary", "Origin");
  }
}

// The disk is full: the reserve makes room once and the request runs again (its failed write
// kept nothing), so that clearing the history, removing files and signing in still work.
Response Router::routeMakingRoom(Request& req) {
  try {
    return route(req);
  } catch (const StorageFull&) {
    if (!ctx_.disk || !ctx_.disk->release())
      return fail(507, errors::kDiskFull);
    std::fputs("sorabel-server: the disk is full; the reserved room was given up\n", stderr);
  }
  // There is just one more try: a second StorageFull ends in 507 instead of looping.
  try {
    return route(req);
  } catch (const StorageFull&) {
    return fail(507, errors::kDiskFull);
  }
}

Response Router::answered(const Request& req, Response res,
                          std::chrono::steady_clock::time_point start) const {
  finish(req, res);
  if (log_) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    log(req, res.status, std::to_string(ms) + "ms");
  }
  return res;
}

Response Router::handle(Request& req) {
  auto start = std::chrono::steady_clock::now();
  // Refilling the reserve writes a file: on the work pool, never on a network thread.
  if (ctx_.disk)
    ctx_.disk->refillNowAndThen(start);
  return answered(req, routeMakingRoom(req), start);
}

// nullopt hands the request over to handle(), which starts from the beginning, so nothing may have
// been changed by then.
std::optional<Response> Router::handleInline(Request& req) {
  // An OPTIONS request is treated as having no route even on a known path, which sends it to the
  // preflight branch of screen().
  auto it = req.method == "OPTIONS" ? routes().end() : routes().find(req.path);
  auto start = std::chrono::steady_clock::now();
  if (it == routes().end())  // a preflight, a page compiled in, or a 404: no storage at all
    return answered(req, route(req), start);
  const Route& entry = it->second;
  const bool allowed = (req.method == "GET" && entry.get) || (req.method == "POST" && entry.post);
  // A wrong method also goes through route(), where screen() turns it into a 405 before any
  // endpoint runs.
  if (!allowed || answersWithoutStorage(req.path))
    return answered(req, route(req), start);
  if (req.method != "GET" || !onlyReads(req.path) || !ctx_.storage.fastReads())
    return std::nullopt;
  // Kept in a local until the return, so that the sign-in check and the endpoint's reads both
  // happen under it.
  auto reads = ctx_.storage.holdReads();
  auto signedIn = entry.signedInFor(req.method);
  if (!signedIn)
    return answered(req, entry.open(ctx_, req), start);
  std::optional<Authed> authed;
  switch (authenticateReading(ctx_, req, authed)) {
    // The check would have to write, which does not belong on a connection strand; handle()
    // repeats the sign-in with authenticate().
    case ReadOnlyAuth::kNeedsWrite:
      return std::nullopt;
    case ReadOnlyAuth::kRefused:
      return answered(req, fail(401, errors::kSession), start);
    case ReadOnlyAuth::kSignedIn:
      break;
  }
  return answered(req, signedIn(ctx_, req, *authed), start);
}

std::size_t Router::bodyLimit(const Request& head) const {
  return bodyLimitFor(head.path);
}

bool Router::isSlow(const Request& head) const {
  return head.path == "/api/login.php" || head.path == "/api/register.php" ||
         head.path == "/api/password.php";
}

// A status without a case of its own becomes 400, and the log line shows the status sent rather
// than the one passed in.
Response Router::reject(int status, const Request& head) {
  Response res;
  switch (status) {
    case 413:
      res = fail(413, head.path == "/api/upload.php" ? errors::kFileTooLarge : errors::kTooLarge);
      break;
    case 500:
      res = fail(500, errors::kServer);
      break;
    case 501:
      res = fail(501, errors::kUnsupportedCoding);
      break;
    case 503:
      res = fail(503, errors::kBusy);
      res.setHeader("Retry-After", "5");
      break;
    default:
      res = fail(400, errors::kBadJson);
  }
  finish(head, res);
  log(head, res.status, "rejected");
  return res;
}

}  // namespace sorabel::server
