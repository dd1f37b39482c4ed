// The HTTP/1.1 server: accepts connections, reads requests within their body limits, runs the
// handler on the work executor and writes the answer, or streams Server-Sent Events.
//
// Threads: each connection runs as a coroutine on its own strand of the network executor;
// HttpHandler::handleInline runs there first; when it declines, HttpHandler::handle runs on
// the work executor (storage blocks), or on the slow executor for
// requests the handler marks slow (password hashing), so that a burst of sign-ins never holds
// up pushes; the other HttpHandler calls run on the connection's strand. Beast stays inside
// the .cpp.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/http/http_types.h"

namespace sorabel::server {

class HttpHandler {
 public:
  virtual ~HttpHandler() = default;
  // Any request that was read completely. May throw: the client gets a 500.
  virtual Response handle(Request& request) = 0;
  // Runs on the work executor for a request that carries a body, before the body is read
  // (and before any "100 Continue"): the answer when the request can be refused from its
  // head alone (unknown path, wrong method, missing token), else nullopt. May throw (500).
  virtual std::optional<Response> admit(const Request& head) = 0;
  // Answers for requests that cannot be read or are refused by the server itself: a body
  // over the limit (413), a malformed or ambiguously framed request (400), a transfer coding
  // the server cannot decode (501), no room for the body or the connection (503). `head`
  // holds what could be read. Must not block.
  virtual Response reject(int status, const Request& head) = 0;
  // The largest body this request may carry (a larger one is refused with 413 before it is
  // read). Must not block.
  virtual std::size_t bodyLimit(const Request& head) const = 0;
  // Whether handle() for this path spends long on the CPU. Must not block.
  virtual bool isSlow(const Request& head) const = 0;
  // Runs on the connection's strand for a request that was read completely: its answer when
  // it needs no blocking work, so the connection answers at once instead of handing the
  // request to the work executor and back (two thread wake-ups); else nullopt, and handle()
  // runs on the work executor. Must not block. May throw: the client gets a 500.
  virtual std::optional<Response> handleInline(Request&) { return std::nullopt; }
};

// What the server lets clients hold at once.
struct ConnectionLimits {
  // Open connections in all; a connection over the cap is answered 503 and closed at once,
  // so descriptors stay free for the database and the admin commands.
  std::size_t maxConnections = 4000;
  // Open connections from one client (an IPv4 address or an IPv6 /64); 0: no cap.
  std::size_t maxPerClient = 64;
  // Bytes of request bodies over 64 KiB being read at once, counted from their declared
  // length (the route's limit for a chunked body); a body that does not fit gets a 503.
  std::size_t bodyBytesInFlight = 64 * 1024 * 1024;
};

class HttpServer {
 public:
  HttpServer(boost::asio::any_io_executor network, boost::asio::any_io_executor work,
             boost::asio::any_io_executor slowWork, std::shared_ptr<HttpHandler> handler,
             ConnectionLimits limits = {});
  // Connections spread in turn over `network`, each executor run by exactly one thread (an
  // io_context per thread): a connection then lives on one thread, and the threads share no
  // queue, lock or wake-up.
  HttpServer(std::vector<boost::asio::any_io_executor> network, boost::asio::any_io_executor work,
             boost::asio::any_io_executor slowWork, std::shared_ptr<HttpHandler> handler,
             ConnectionLimits limits = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds host:port (port 0 picks a free one) and starts accepting. Returns the bound address
  // as "host:port", IPv6 hosts in brackets. Throws std::system_error when binding fails.
  std::string start(const std::string& host, unsigned short port);
  // Stops accepting new connections (call from any thread).
  void stop();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace sorabel::server
