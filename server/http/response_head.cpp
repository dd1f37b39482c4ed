/*
 * Appends an answer's head, from status line to closing blank line, behind whatever the caller's
 * buffer already holds.
 */
#include "server/http/response_head.h"

#include <boost/beast/http/status.hpp>
#include <charconv>

namespace sorabel::server {

namespace http = boost::beast::http;

namespace {

void appendNumber(std::string& out, std::size_t n) {
  // A 64-bit size_t needs at most 20 digits; to_chars writes no terminator, so the returned
  // pointer marks the end.
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

void appendHeader(std::string& out, std::string_view name, std::string_view value) {
  out.append(name).append(": ").append(value).append("\r\n");
}

}  // namespace

bool statusHasBody(int status) {
  return status >= 200 && status != 204 && status != 304;
}

void appendResponseHead(std::string& out, const Response& answer, unsigned version, bool keepAlive,
                        std::optional<std::size_t> bodySize) {
  out.append(version >= 11 ? "HTTP/1.1 " : "HTTP/1.0 ");
  appendNumber(out, static_cast<std::size_t>(answer.status));
  out.push_back(' ');
  out.append(http::obsolete_reason(static_cast<http::status>(answer.status)));
  out.append("\r\n");
  if (!answer.contentType.empty())
    appendHeader(out, "Content-Type", answer.contentType);
  for (const auto& [name, value] : answer.headers)
    appendHeader(out, name, value);
  // This tests whether a size was given, not its value: a 200 with size 0 still gets
  // "Content-Length: 0".
  if (bodySize && statusHasBody(answer.status)) {
    out.append("Content-Length: ");
    appendNumber(out, *bodySize);
    out.append("\r\n");
  }
  // HTTP/1.1 stays open by default and 1.0 closes, so only the exception is written: 1.1 with
  // keepAlive gets no line.
  if (version >= 11 && !keepAlive)
    appendHeader(out, "Connection", "close");
  else if (version < 11 && keepAlive)
    appendHeader(out, "Connection", "keep-alive");
  out.append("\r\n");
}

}  // namespace sorabel::server
