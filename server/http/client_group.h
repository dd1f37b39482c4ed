// The unit that per-client limits count, for the connection caps and the rate limits alike.
#pragma once

#include <string>

namespace sorabel::server {

// An IPv4 address as it is, an IPv6 address by its /64 (one home or server is handed a whole
// /64), an IPv4-mapped IPv6 address as the IPv4 one. Text that is not an address comes back
// unchanged.
std::string clientGroup(const std::string& address);

}  // namespace sorabel::server
