/*
 * Serves a block of bytes whole or in part. parseRange sorts the Range header into three cases,
 * and bytesAnswer maps them to statuses: nullopt gives 200 with everything, first > last gives
 * 416, and a real range gives 206.
 */
#include "server/http/byte_answer.h"

#include <charconv>
#include <string>

namespace sorabel::server {
namespace {

// The whole text must be digits: a sign, trailing characters or a number too large for size_t
// gives nullopt.
std::optional<std::size_t> number(std::string_view s) {
  std::size_t n = 0;
  if (s.empty())
    return std::nullopt;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || p != s.data() + s.size())
    return std::nullopt;
  return n;
}

}  // namespace

std::optional<std::pair<std::size_t, std::size_t>> parseRange(std::string_view h,
                                                              std::size_t size) {
  constexpr std::string_view prefix = "bytes=";
  if (h.substr(0, prefix.size()) != prefix)
    return std::nullopt;
  h.remove_prefix(prefix.size());
  if (h.find(',') != std::string_view::npos)
    return std::nullopt;  // several ranges: send all
  auto dash = h.find('-');
  if (dash == std::string_view::npos)
    return std::nullopt;
  auto firstText = h.substr(0, dash), lastText = h.substr(dash + 1);
  const std::pair<std::size_t, std::size_t> unsatisfiable{1, 0};
  if (firstText.empty()) {  // the last n bytes
    auto n = number(lastText);
    if (!n)
      return std::nullopt;
    if (*n == 0 || size == 0)
      return unsatisfiable;
    // With 1000 bytes, "-300" gives 700 to 999; "-5000" is cut to the whole body, which also keeps
    // the subtraction from wrapping.
    return std::pair{size - std::min(*n, size), size - 1};
  }
  auto first = number(firstText);
  if (!first)
    return std::nullopt;
  std::size_t last = size == 0 ? 0 : size - 1;
  if (!lastText.empty()) {
    auto l = number(lastText);
    if (!l || *l < *first)
      return std::nullopt;
    // An end past the body is cut: "900-5000" of 1000 bytes becomes 900 to 999.
    last = std::min(*l, last);
  }
  // Also catches an empty body, where every start is out of range.
  if (*first >= size)
    return unsatisfiable;
  return std::pair{*first, last};
}

Response bytesAnswer(const Request& req, std::string_view mime, std::string_view bytes,
                     std::string_view cacheControl) {
  Response r;
  r.contentType = std::string(mime);
  r.setHeader("X-Content-Type-Options", "nosniff");
  r.setHeader("Accept-Ranges", "bytes");
  r.setHeader("Cache-Control", std::string(cacheControl));
  auto range = parseRange(req.header("range"), bytes.size());
  if (!range) {
    r.body = std::string(bytes);
    return r;
  }
  if (range->first > range->second) {
    r.status = 416;
    r.contentType = "text/plain; charset=utf-8";
    r.setHeader("Content-Range", "bytes */" + std::to_string(bytes.size()));
    return r;
  }
  r.status = 206;
  // Both ends are included, hence the + 1: 900 to 999 is 100 bytes.
  r.body = std::string(bytes.substr(range->first, range->second - range->first + 1));
  r.setHeader("Content-Range", "bytes " + std::to_string(range->first) + "-" +
                                   std::to_string(range->second) + "/" +
                                   std::to_string(bytes.size()));
  return r;
}

}  // namespace sorabel::server
