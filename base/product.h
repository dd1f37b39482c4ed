// Facts about the product that every program shares: its version and the account service it
// talks to when nothing else is configured.
#pragma once

namespace sorabel {

inline constexpr const char* kVersion = "2.5.0";
// We run no hosted service: the default is where sorabel-server listens by default.
inline constexpr const char* kDefaultApiBase = "http://127.0.0.1:8080";

}  // namespace sorabel
