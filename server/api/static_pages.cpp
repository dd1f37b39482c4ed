#include "server/api/static_pages.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "server/account/credentials.h"
#include "server/api/web_assets.h"
#include "server/http/byte_answer.h"
#include "server/http/conditional.h"

namespace sorabel::server {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes = {{
    {".html", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".json", "application/json; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".webp", "image/webp"},
    {".jpg", "image/jpeg"},
    {".gif", "image/gif"},
    {".wav", "audio/wav"},
    {".mp3", "audio/mpeg"},
    {".ogg", "audio/ogg"},
    {".woff2", "font/woff2"},
    {".txt", "text/plain; charset=utf-8"},
}};

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// One path segment of a key: no slash, not empty.
bool oneSegment(std::string_view s) {
  return !s.empty() && s.find('/') == std::string_view::npos;
}

constexpr std::array<std::string_view, 5> kWidgetKinds = {"top", "goal", "queue", "ticker",
                                                          "media"};

void pageHeaders(Response& r, const char* csp) {
  r.setHeader("Content-Security-Policy", csp);
  r.setHeader("Referrer-Policy", "no-referrer");
}

std::optional<Response> serve(const Request& req, std::string_view file) {
  auto bytes = webAsset(file);
  if (!bytes)
    return std::nullopt;
  Response r = bytesAnswer(req, mimeForName(file), *bytes, "no-cache");
  pageHeaders(r, file == "overlay/widget.html" ? kWidgetCsp : kPageCsp);
  return r;
}

// FNV-1a over the bytes: a validator for the pictures, which never change within one build.
std::string entityTag(std::string_view bytes) {
  std::uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  char text[20];
  std::snprintf(text, sizeof text, "\"%016llx\"", static_cast<unsigned long long>(h));
  return text;
}

// Pictures under /assets/. An address with a version ("?v=…") names one picture for good and
// is cached for a year; one without is kept a day and then revalidated by its tag.
std::optional<Response> servePicture(const Request& req, std::string_view file) {
  auto bytes = webAsset(file);
  if (!bytes)
    return std::nullopt;
  std::string tag = entityTag(*bytes);
  const char* cache =
      req.param("v").empty() ? "public, max-age=86400" : "public, max-age=31536000, immutable";
  Response r;
  if (noneMatchHolds(req.header("if-none-match"), tag)) {
    r.status = 304;
    r.setHeader("Cache-Control", cache);
  } else {
    r = bytesAnswer(req, mimeForName(file), *bytes, cache);
  }
  r.setHeader("ETag", tag);
  pageHeaders(r, kPageCsp);
  return r;
}

// The widget page at /w/<key>/<kind> sits one folder deeper than /overlay/widget.html, so its
// relative asset addresses climb one level more (relative, so a proxy's path prefix keeps
// working).
std::optional<Response> serveWidgetAddress(const Request& req) {
  auto bytes = webAsset("overlay/widget.html");
  if (!bytes)
    return std::nullopt;
  std::string page(*bytes);
  constexpr std::string_view from = "\"../overlay/";
  constexpr std::string_view to = "\"../../overlay/";
  for (auto at = page.find(from); at != std::string::npos; at = page.find(from, at + to.size()))
    page.replace(at, from.size(), to);
  Response r = bytesAnswer(req, mimeForName("widget.html"), page, "no-cache");
  pageHeaders(r, kWidgetCsp);
  return r;
}

}  // namespace

std::string_view mimeForName(std::string_view name) {
  for (auto [ext, type] : kTypes) {
    if (endsWith(name, ext))
      return type;
  }
  return "application/octet-stream";
}

std::optional<Response> staticPage(const Request& req) {
  std::string_view path = req.path;
  if (path == "/overlay" || path == "/overlay/")
    return serve(req, "overlay/index.html");
  constexpr std::string_view overlay = "/overlay/";
  constexpr std::string_view userOverlay = "/o/";
  constexpr std::string_view widget = "/w/";
  constexpr std::string_view assets = "/assets/";
  // The embedded table only holds real files, so ".." or odd paths simply find nothing.
  if (path.substr(0, overlay.size()) == overlay)
    return serve(req, path.substr(1));
  if (path.substr(0, assets.size()) == assets)
    return servePicture(req, path.substr(1));
  if (path.substr(0, userOverlay.size()) == userOverlay) {
    auto key = path.substr(userOverlay.size());
    if (oneSegment(key))
      return serve(req, "overlay/index.html");
    // "/o/<key>/": the page's relative asset addresses would miss, so send it to "/o/<key>"
    // (a relative Location keeps working behind a proxy that adds a path prefix).
    // Only a well-formed key is echoed: the address is decoded, and CR/LF in a Location
    // would start headers of the client's choosing.
    if (key.size() > 1 && key.back() == '/' &&
        wellFormedOverlayKey(key.substr(0, key.size() - 1))) {
      Response r;
      r.status = 301;
      r.setHeader("Location", "../" + std::string(key.substr(0, key.size() - 1)));
      return r;
    }
    return std::nullopt;
  }
  if (path.substr(0, widget.size()) == widget) {
    // /w/<key>/<kind>: the widget page reads both from its address.
    auto rest = path.substr(widget.size());
    auto slash = rest.find('/');
    if (slash != std::string_view::npos && oneSegment(rest.substr(0, slash))) {
      auto kind = rest.substr(slash + 1);
      for (std::string_view k : kWidgetKinds) {
        if (kind == k)
          return serveWidgetAddress(req);
      }
    }
  }
  return std::nullopt;
}

}  // namespace sorabel::server
