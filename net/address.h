// Reading an absolute http(s) or ws(s) address into what a connection needs. No I/O.
#pragma once

#include <boost/url/url_view.hpp>
#include <string>
#include <string_view>

namespace sorabel {

// Where an absolute http(s)/ws(s) address points.
struct DialTarget {
  bool secure = false;    // https or wss
  std::string host;       // for DNS and the certificate check: no brackets around IPv6
  std::string port;       // explicit, or the scheme's default
  std::string hostField;  // the Host header: host, plus ":port" when the address names one
  std::string target;     // origin-form request target: path (at least "/") and query
};

// Whether the address's scheme is `scheme` (lower case), compared in any case as schemes are.
bool hasScheme(boost::urls::url_view url, std::string_view scheme);

// Reads an address whose scheme is `plainScheme` or `secureScheme` (e.g. "ws"/"wss", lower
// case; the address's may be in any case). Returns false for a missing host, another scheme,
// or userinfo.
bool makeDialTarget(boost::urls::url_view url, std::string_view plainScheme,
                    std::string_view secureScheme, DialTarget& out);

// True for "localhost" (in any case), 127.0.0.0/8 and ::1.
bool isLoopbackHost(boost::urls::url_view url);

}  // namespace sorabel
