// The client TLS configuration of every outgoing TLS connection of the host: the event
// stream and the push to the account service.
//
// Trust anchors come only from the root set compiled into the program (net/roots/); the
// system store is never read. TLS 1.2 and 1.3 only, no client certificate, the peer verified
// for the host being contacted. A context, with a trust store of its own, is made afresh for
// every connection attempt and every push; no session or connection state is carried over.
// Only the decoding of the carried certificates is done once per process: they are constants
// of the program, and decoding 142 of them costs OpenSSL 3 about 50 ms each time.
//
// Thread safety: a TlsClientConfig is immutable after construction and may be shared; every
// makeContext() call returns an independent context owned by the caller.
#pragma once

#include <boost/asio/ssl/context.hpp>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

typedef struct ssl_st SSL;

namespace sorabel {

// The carried PEM bundle, as compiled in.
std::string_view carriedRootsPem();

class TlsClientConfig {
 public:
  // The production configuration: the carried roots and nothing else.
  TlsClientConfig() = default;

  // Test-only: trust exactly the certificates of `testAuthorityPem` instead of the carried
  // roots. No production code path constructs one (the factories take no such input).
  static TlsClientConfig withTestAuthority(std::string testAuthorityPem);

  // A fresh context: the trust store built from the roots, TLS 1.2..1.3, peer verification
  // on. Throws boost::system::system_error when OpenSSL cannot build it.
  boost::asio::ssl::context makeContext() const;

  // Prepares one connection before its handshake: SNI for a host name, and the check that
  // the peer's certificate is valid for `host` (a DNS name or an IP literal). Returns false
  // when OpenSSL refuses the host (the connection must then not be attempted).
  static bool prepareConnection(SSL* ssl, std::string_view host);

  // How many certificates makeContext() trusts (the carried bundle holds 142).
  std::size_t anchorCount() const;

 private:
  struct Anchors;
  explicit TlsClientConfig(std::shared_ptr<const Anchors> anchors) : anchors_(std::move(anchors)) {}
  const Anchors& anchors() const;

  std::shared_ptr<const Anchors> anchors_;  // null: the carried roots
};

}  // namespace sorabel
