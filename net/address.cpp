/*
 * Breaks an already parsed URL into connection fields and classifies its host. makeDialTarget uses
 * hasScheme to choose between the secure and plain forms, and fills the target only after its
 * checks pass. isLoopbackHost stands apart and judges the host as written, without a name lookup.
 */
#include "net/address.h"

#include <boost/url/grammar/ci_string.hpp>

namespace sorabel {

namespace ci = boost::urls::grammar;

bool hasScheme(boost::urls::url_view url, std::string_view scheme) {
  return ci::ci_is_equal(url.scheme(), scheme);
}

bool makeDialTarget(boost::urls::url_view url, std::string_view plainScheme,
                    std::string_view secureScheme, DialTarget& out) {
  const bool secure = hasScheme(url, secureScheme);
  if (!secure && !hasScheme(url, plainScheme))
    return false;
  if (!url.has_authority() || url.has_userinfo() || url.encoded_host().empty())
    return false;
  out.secure = secure;
  if (url.host_type() == boost::urls::host_type::ipv6) {
    // For "[::1]" this gives "::1", while hostField keeps the brackets.
    out.host = url.host_ipv6_address().to_string();
  } else {
    out.host = url.encoded_host();
  }
  out.port = url.has_port() && !url.port().empty() ? std::string(url.port())
                                                   : std::string(out.secure ? "443" : "80");
  out.hostField = url.encoded_host_and_port();
  out.target = url.encoded_path().empty() ? "/" : std::string(url.encoded_path());
  if (url.has_query()) {
    out.target += '?';
    out.target += url.encoded_query();
  }
  return true;
}

bool isLoopbackHost(boost::urls::url_view url) {
  switch (url.host_type()) {
    case boost::urls::host_type::ipv4:
      return url.host_ipv4_address().to_bytes()[0] == 127;
    case boost::urls::host_type::ipv6:
      return url.host_ipv6_address().is_loopback();
    case boost::urls::host_type::name:
      return ci::ci_is_equal(url.encoded_host(), "localhost");
    default:
      return false;
  }
}

}  // namespace sorabel
