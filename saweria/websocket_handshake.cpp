/*
 * Builds the HTTP/1.1 request that opens a WebSocket and judges the server's answer to it. The key
 * from makeKey goes into upgradeRequest and must be given again to acceptsUpgrade, which works out
 * from it the one accept value that proves the answer belongs to this request.
 */
#include "saweria/websocket_handshake.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/rfc7230.hpp>
#include <stdexcept>

namespace sorabel::websocket {

namespace http = boost::beast::http;

namespace {

// Every 3 bytes begun become 4 characters, padding included: 16 bytes give 24, 20 bytes give 28.
// EVP_EncodeBlock also writes a NUL that it does not count; it lands on the string's own
// terminator.
std::string base64(const unsigned char* data, std::size_t size) {
  std::string out(4 * ((size + 2) / 3), '\0');
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

}  // namespace

std::string makeKey() {
  std::array<unsigned char, 16> nonce{};
  if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1)
    throw std::runtime_error("no random bytes for the WebSocket key");
  return base64(nonce.data(), nonce.size());
}

std::string upgradeRequest(const DialTarget& to, std::string_view key, std::string_view origin) {
  std::string request;
  request.reserve(192 + to.target.size());
  request.append("GET ").append(to.target).append(" HTTP/1.1\r\n");
  request.append("Host: ").append(to.hostField).append("\r\n");
  request.append("Upgrade: websocket\r\n");
  request.append("Connection: Upgrade\r\n");
  request.append("Sec-WebSocket-Key: ").append(key).append("\r\n");
  request.append("Sec-WebSocket-Version: 13\r\n");
  if (!origin.empty())
    request.append("Origin: ").append(origin).append("\r\n");
  request.append("\r\n");
  return request;
}

std::string acceptFor(std::string_view key) {
  static constexpr std::string_view kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  std::string input(key);
  input += kGuid;
  std::array<unsigned char, SHA_DIGEST_LENGTH> digest{};
  // The raw 20-byte digest is what gets encoded, not its hexadecimal text.
  SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest.data());
  return base64(digest.data(), digest.size());
}

bool acceptsUpgrade(const http::response<http::empty_body>& answer, std::string_view key) {
  if (answer.result() != http::status::switching_protocols || answer.version() != 11)
    return false;
  if (!boost::beast::iequals(answer[http::field::upgrade], "websocket"))
    return false;
  // Connection is a list of tokens, so "keep-alive, Upgrade" passes as well.
  if (!http::token_list(answer[http::field::connection]).exists("upgrade"))
    return false;
  // The request offers neither, so an answer that names one is refused; FrameReader relies on no
  // extension being in use.
  if (answer.count(http::field::sec_websocket_extensions) != 0 ||
      answer.count(http::field::sec_websocket_protocol) != 0)
    return false;
  // An absent header reads as empty and so never equals the 28 expected characters.
  return answer[http::field::sec_websocket_accept] == acceptFor(key);
}

}  // namespace sorabel::websocket
