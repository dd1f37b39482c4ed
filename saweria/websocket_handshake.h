// The client's opening handshake of RFC 6455, as text: the request we send and the check of
// the server's answer. Pure; the I/O is the stream client's.
#pragma once

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <string>
#include <string_view>

#include "net/address.h"

namespace sorabel::websocket {

// A fresh Sec-WebSocket-Key: 16 random bytes from the system's generator, base64.
std::string makeKey();

// The upgrade request for `to`: GET, Host, Upgrade "websocket", Connection "Upgrade",
// Sec-WebSocket-Version "13", Sec-WebSocket-Key and, when not empty, Origin. No other header.
std::string upgradeRequest(const DialTarget& to, std::string_view key, std::string_view origin);

// The Sec-WebSocket-Accept a server must answer `key` with.
std::string acceptFor(std::string_view key);

// Whether the answer accepts the upgrade: HTTP/1.1 101, Upgrade "websocket" and a Connection
// with the token "upgrade" (both in any case), the right Sec-WebSocket-Accept, and neither an
// extension nor a sub-protocol, since we asked for none.
bool acceptsUpgrade(const boost::beast::http::response<boost::beast::http::empty_body>& answer,
                    std::string_view key);

}  // namespace sorabel::websocket
