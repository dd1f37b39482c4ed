#include "server/static_pages.h"

#include <array>
#include <utility>

#include "server/byte_answer.h"
#include "server/web_assets.h"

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

std::optional<Response> serve(const Request& req, std::string_view file) {
  auto bytes = webAsset(file);
  if (!bytes)
    return std::nullopt;
  Response r = bytesAnswer(req, mimeForName(file), *bytes, "no-cache");
  r.setHeader("Content-Security-Policy", kPageCsp);
  r.setHeader("Referrer-Policy", "no-referrer");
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
    return serve(req, path.substr(1));
  if (path.substr(0, userOverlay.size()) == userOverlay) {
    auto key = path.substr(userOverlay.size());
    if (oneSegment(key))
      return serve(req, "overlay/index.html");
    // "/o/<key>/": the page's relative asset addresses would miss, so send it to "/o/<key>"
    // (a relative Location keeps working behind a proxy that adds a path prefix).
    if (key.size() > 1 && key.back() == '/' && oneSegment(key.substr(0, key.size() - 1))) {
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
    if (slash != std::string_view::npos && oneSegment(rest.substr(0, slash)) &&
        oneSegment(rest.substr(slash + 1))) {
      return serve(req, "overlay/widget.html");
    }
  }
  return std::nullopt;
}

}  // namespace sorabel::server
