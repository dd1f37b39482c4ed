// How large a request body may be, by path: uploads may be larger than JSON; sign-in forms and
// pushes are small, so a flood of them cannot hold much memory.
#pragma once

#include <cstddef>
#include <string_view>

namespace sorabel::server {

// The limit for a request to `path`.
std::size_t bodyLimitFor(std::string_view path);
// JSON bodies, and so every settings record the service takes.
inline constexpr std::size_t kMaxJsonBody = 1024 * 1024;
inline constexpr std::size_t kMaxFormBody = 16 * 1024;
inline constexpr std::size_t kMaxPushBody = 64 * 1024;

}  // namespace sorabel::server
