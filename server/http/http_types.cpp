/*
 * Reads request maps without building strings, and edits and checks answer headers.
 */
#include "server/http/http_types.h"

namespace sorabel::server {

std::string_view Request::param(std::string_view key) const {
  auto it = query.find(key);
  return it == query.end() ? std::string_view() : std::string_view(it->second);
}

std::string_view Request::header(std::string_view lowerName) const {
  auto it = headers.find(lowerName);
  return it == headers.end() ? std::string_view() : std::string_view(it->second);
}

// Names compare case-sensitively: "etag" set after "ETag" adds a second line.
void Response::setHeader(std::string name, std::string value) {
  for (auto& [n, v] : headers) {
    if (n == name) {
      v = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::move(name), std::move(value));
}

bool safeHeaderValue(std::string_view value) {
  // With a signed char, bytes from 0x80 up would be negative and refused as below 0x20.
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7f)
      return false;
  }
  return true;
}

}  // namespace sorabel::server
