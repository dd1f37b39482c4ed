// Opening an outgoing TCP (and TLS) connection against one overall deadline; shared by the
// event-stream client and the push client. Internal to those two: it exposes Beast types.
//
// Strand: every call must run on the executor of the stream it is given (a strand), since
// the deadline's watchdog touches the resolver from that executor.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <memory>

#include "net/address.h"

namespace sorabel {

// Resolves and connects `stream` before `deadline`. On success the stream's expiry is left at
// `deadline`, so the handshakes that follow stay within the same limit.
boost::asio::awaitable<boost::system::error_code> dialTcp(
    boost::beast::tcp_stream& stream, const DialTarget& to,
    std::chrono::steady_clock::time_point deadline);

// Prepares the SSL handle (SNI, host check) and runs the client handshake.
boost::asio::awaitable<boost::system::error_code> tlsHandshake(
    boost::asio::ssl::stream<boost::beast::tcp_stream>& stream, const DialTarget& to);

}  // namespace sorabel
