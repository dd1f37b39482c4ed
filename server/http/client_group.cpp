/*
 * Reduces a client's address text to the key its limits are counted under.
 */
#include "server/http/client_group.h"

#include <arpa/inet.h>

#include <cstring>

namespace sorabel::server {

std::string clientGroup(const std::string& address) {
  unsigned char a[16];
  if (inet_pton(AF_INET6, address.c_str(), a) != 1)
    return address;
  static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  char text[INET6_ADDRSTRLEN];
  // Must come before the masking: mapped addresses share their first 8 bytes, so all IPv4 clients
  // would fall into one group.
  if (std::memcmp(a, mapped, sizeof mapped) == 0)
    return inet_ntop(AF_INET, a + 12, text, sizeof text) ? text : address;
  std::memset(a + 8, 0, 8);
  if (!inet_ntop(AF_INET6, a, text, sizeof text))
    return address;
  return std::string(text) + "/64";
}

}  // namespace sorabel::server
