// Pages outside /api/: the overlay, the user's overlay address, widget addresses and
// pictures, all from the files compiled into the binary.
#pragma once

#include <optional>

#include "server/http/http_types.h"

namespace sorabel::server {

// The Content-Security-Policy of every page we serve. Media may come from other hosts over
// HTTPS: the read-aloud audio of a donation is Saweria's. "*" matches no custom scheme, so the
// app's own origin (sorabel://localhost, whose previews frame the overlay) is named on its own.
inline constexpr const char* kPageCsp =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline' "
    "https://fonts.googleapis.com; font-src 'self' https://fonts.gstatic.com data:; "
    "img-src 'self' data: blob:; media-src 'self' blob: data: https:; connect-src 'self'; "
    "frame-ancestors * sorabel:";

// The widget pages also frame the YouTube player of the media widget; every other video they
// play is one of the service's own files.
inline constexpr const char* kWidgetCsp =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline' "
    "https://fonts.googleapis.com; font-src 'self' https://fonts.gstatic.com data:; "
    "img-src 'self' data: blob:; media-src 'self' blob:; connect-src 'self'; "
    "frame-src https://www.youtube-nocookie.com https://www.youtube.com; "
    "frame-ancestors * sorabel:";

// The answer for a GET of `req.path`, or nullopt when no page lives there.
std::optional<Response> staticPage(const Request& req);

// The MIME type served for a file name, by its extension.
std::string_view mimeForName(std::string_view name);

}  // namespace sorabel::server
