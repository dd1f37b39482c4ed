// The HTTP/1.1 server: accepts connections, reads requests within their body limits, runs the
// handler on the work executor and writes the answer, or streams Server-Sent Events.
//
// Threads: each connection runs as a coroutine on its own strand of the network executor;
// HttpHandler::handle runs on the work executor (storage blocks), or on the slow executor for
// requests the handler marks slow (password hashing), so that a burst of sign-ins never holds
// up pushes; the other HttpHandler calls run on the connection's strand. Beast stays inside
// the .cpp.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <memory>
#include <string>

#include "server/http_types.h"

namespace sorabel::server {

class HttpHandler {
 public:
  virtual ~HttpHandler() = default;
  // Any request that was read completely. May throw: the client gets a 500.
  virtual Response handle(Request& request) = 0;
  // Answers for requests that cannot be read: a body over the limit (413) or a malformed
  // request line, target or header (400). `head` holds what could be read. Must not block.
  virtual Response reject(int status, const Request& head) = 0;
  // Whether handle() for this path spends long on the CPU. Must not block.
  virtual bool isSlow(const Request& head) const = 0;
};

class HttpServer {
 public:
  HttpServer(boost::asio::any_io_executor network, boost::asio::any_io_executor work,
             boost::asio::any_io_executor slowWork, std::shared_ptr<HttpHandler> handler);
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
