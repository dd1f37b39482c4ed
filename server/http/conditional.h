// Conditional requests: whether an If-None-Match header names the representation a client
// already holds.
#pragma once

#include <string_view>

namespace sorabel::server {

// True when `ifNoneMatch` (the header's value) is "*" or lists an entity tag that matches
// `entityTag` (a quoted strong tag such as "\"1a2b\"") by weak comparison: W/"x" and "x" are
// the same tag. Any malformed header matches nothing, so the full answer goes out.
bool noneMatchHolds(std::string_view ifNoneMatch, std::string_view entityTag);

}  // namespace sorabel::server
