// Answers that carry stored bytes (uploaded files, embedded pages), with single-range support
// so that audio and video elements can seek and loop.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "server/http/http_types.h"

namespace sorabel::server {

// The [first, last] byte range a "Range" header asks for in a body of `size` bytes; nullopt
// when there is no header or it is not one "bytes=" range; {1, 0} (first > last) when the
// range cannot be satisfied.
std::optional<std::pair<std::size_t, std::size_t>> parseRange(std::string_view header,
                                                              std::size_t size);

// 200 with the bytes, or 206/416 for a Range request; nosniff and Accept-Ranges set.
Response bytesAnswer(const Request& req, std::string_view mime, std::string_view bytes,
                     std::string_view cacheControl);

}  // namespace sorabel::server
