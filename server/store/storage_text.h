// Text as both stores keep it. PostgreSQL's text cannot hold U+0000 (libpq would cut the value
// short at it without a word), so both stores keep it as U+FFFD and agree on what was stored.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

namespace sorabel::server {

inline bool hasNul(std::string_view v) {
  return !v.empty() && std::memchr(v.data(), '\0', v.size()) != nullptr;
}

// `v` with every U+0000 replaced by U+FFFD.
std::string withoutNul(std::string_view v);

}  // namespace sorabel::server
