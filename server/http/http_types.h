// The service's own view of one HTTP exchange, free of the HTTP library, so that routing and
// every endpoint can be written and tested without Beast.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sorabel::server {

class EventStream;

struct Request {
  std::string method;  // "GET", "POST", "OPTIONS", ...; a HEAD request reads as "GET"
  // A HEAD request: routed and answered as its GET, and the connection sends the answer's
  // head alone (its Content-Length included).
  bool headOnly = false;
  std::string path;  // percent-decoded, without the query
  // Looked up by view, so that asking for a header or parameter builds no string.
  std::map<std::string, std::string, std::less<>> query;    // percent-decoded; the first of
                                                            // repeated keys
  std::map<std::string, std::string, std::less<>> headers;  // names lower-cased
  std::string body;
  std::string remoteAddress;

  // The query value or header, "" when absent.
  std::string_view param(std::string_view key) const;
  std::string_view header(std::string_view lowerName) const;
};

struct Response {
  int status = 200;
  std::string contentType;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // When set, the answer is an event stream: the connection writes the headers, then the
  // stream's frames and a heartbeat until either side ends it.
  std::shared_ptr<EventStream> events;
  // Called once the event stream ends (unsubscribes from the hub).
  std::shared_ptr<void> onStreamEnd;

  void setHeader(std::string name, std::string value);
};

// Whether `value` may go into a header line as it is: no control character but the tab, so
// that nothing taken from a request can end the line and start another header.
bool safeHeaderValue(std::string_view value);

}  // namespace sorabel::server
