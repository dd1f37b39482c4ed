#include "net/tls_config.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/system/system_error.hpp>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" const char sorabel_carried_roots_begin[];
extern "C" const char sorabel_carried_roots_end[];

namespace sorabel {

namespace {

[[noreturn]] void throwOpenSslError(const char* what) {
  const unsigned long code = ::ERR_get_error();
  throw boost::system::system_error(
      boost::system::error_code(static_cast<int>(code), boost::asio::error::get_ssl_category()),
      what);
}

// Calls f(X509*) for every certificate of a PEM text; returns how many there were.
template <class F>
std::size_t forEachCertificate(std::string_view pem, F&& f) {
  std::unique_ptr<BIO, decltype(&::BIO_free)> bio(
      ::BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &::BIO_free);
  if (!bio)
    throwOpenSslError("BIO_new_mem_buf");
  std::size_t count = 0;
  for (;;) {
    std::unique_ptr<X509, decltype(&::X509_free)> cert(
        ::PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), &::X509_free);
    if (!cert)
      break;
    f(cert.get());
    ++count;
  }
  // The loop ends on "no start line" at the end of the text; that is not a failure.
  ::ERR_clear_error();
  return count;
}

}  // namespace

// Decoded certificates, owned; read-only after construction, so shared between threads.
struct TlsClientConfig::Anchors {
  explicit Anchors(std::string_view pem) {
    forEachCertificate(pem, [&](X509* cert) {
      // Computes the certificate's cached extension data now, before threads share it.
      ::X509_check_purpose(cert, -1, 0);
      ::X509_up_ref(cert);
      certs.push_back(cert);
    });
  }
  ~Anchors() {
    for (X509* cert : certs)
      ::X509_free(cert);
  }
  Anchors(const Anchors&) = delete;
  Anchors& operator=(const Anchors&) = delete;
  std::vector<X509*> certs;
};

std::string_view carriedRootsPem() {
  return std::string_view(
      sorabel_carried_roots_begin,
      static_cast<std::size_t>(sorabel_carried_roots_end - sorabel_carried_roots_begin));
}

TlsClientConfig TlsClientConfig::withTestAuthority(std::string testAuthorityPem) {
  auto anchors = std::make_shared<const Anchors>(testAuthorityPem);
  if (anchors->certs.empty())
    throw std::invalid_argument("no certificate in the test authority");
  return TlsClientConfig(std::move(anchors));
}

const TlsClientConfig::Anchors& TlsClientConfig::anchors() const {
  if (anchors_)
    return *anchors_;
  static const Anchors carried(carriedRootsPem());
  return carried;
}

boost::asio::ssl::context TlsClientConfig::makeContext() const {
  boost::asio::ssl::context context(boost::asio::ssl::context::tls_client);
  SSL_CTX* ctx = context.native_handle();
  if (::SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 ||
      ::SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION) != 1) {
    throwOpenSslError("SSL_CTX_set_proto_version");
  }
  // A store of our own replaces the context's; the default verify paths are never loaded.
  X509_STORE* store = ::X509_STORE_new();
  if (store == nullptr)
    throwOpenSslError("X509_STORE_new");
  ::SSL_CTX_set_cert_store(ctx, store);  // the context owns the store from here on
  for (X509* cert : anchors().certs) {
    if (::X509_STORE_add_cert(store, cert) != 1) {
      // The same root twice is harmless; anything else is a broken bundle.
      const unsigned long e = ::ERR_peek_last_error();
      if (ERR_GET_REASON(e) != X509_R_CERT_ALREADY_IN_HASH_TABLE) {
        throwOpenSslError("X509_STORE_add_cert");
      }
      ::ERR_clear_error();
    }
  }
  context.set_verify_mode(boost::asio::ssl::verify_peer);
  return context;
}

bool TlsClientConfig::prepareConnection(SSL* ssl, std::string_view host) {
  const std::string name(host);
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(name, ec);
  if (!ec) {
    // An address literal: no SNI (RFC 6066 forbids it), the certificate must name the IP.
    X509_VERIFY_PARAM* param = ::SSL_get0_param(ssl);
    return ::X509_VERIFY_PARAM_set1_ip_asc(param, address.to_string().c_str()) == 1;
  }
  if (::SSL_set_tlsext_host_name(ssl, name.c_str()) != 1)
    return false;
  ::SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  return ::SSL_set1_host(ssl, name.c_str()) == 1;
}

std::size_t TlsClientConfig::anchorCount() const {
  return anchors().certs.size();
}

}  // namespace sorabel
