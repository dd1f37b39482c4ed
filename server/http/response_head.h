// The status line and headers of an answer, written straight into a buffer: the connection
// sends them and the body as they are, without building a message for a serializer first.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "server/http/http_types.h"

namespace sorabel::server {

// Appends to `out` the head of an answer with `status`, `contentType` (none when empty) and
// `headers`, in HTTP/`version` (10 or 11). `bodySize` becomes the Content-Length, except for
// the statuses that never carry a body (1xx, 204, 304); nullopt: none (an event stream, which
// ends with the connection). The Connection header says whether the connection stays open,
// where the version does not already imply it. Header values must have passed
// safeHeaderValue().
void appendResponseHead(std::string& out, const Response& answer, unsigned version, bool keepAlive,
                        std::optional<std::size_t> bodySize);

// Whether an answer with this status may carry a body.
bool statusHasBody(int status);

}  // namespace sorabel::server
