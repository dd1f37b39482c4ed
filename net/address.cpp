#include "net/address.h"

namespace sorabel {

bool makeDialTarget(boost::urls::url_view url, std::string_view plainScheme,
                    std::string_view secureScheme, DialTarget& out) {
  const auto scheme = url.scheme();
  if (scheme != plainScheme && scheme != secureScheme)
    return false;
  if (!url.has_authority() || url.has_userinfo() || url.encoded_host().empty())
    return false;
  out.secure = scheme == secureScheme;
  if (url.host_type() == boost::urls::host_type::ipv6) {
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
      return url.encoded_host() == "localhost";
    default:
      return false;
  }
}

}  // namespace sorabel
