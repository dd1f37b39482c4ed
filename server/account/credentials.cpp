/*
 * Wraps libsodium for three kinds of secret: passwords get a slow, salted hash, bearer tokens are
 * random and kept as a fast hash, and overlay keys are random hex text. initCredentials has to
 * succeed before the others are used, since it readies the library and builds the shared dummy
 * hash that verifyAgainstDummy reads.
 */
#include "server/account/credentials.h"

#include <sodium.h>

#include <array>

namespace sorabel::server {
namespace {

std::string hex(const unsigned char* data, std::size_t size) {
  // sodium_bin2hex also writes a terminating NUL, so the buffer is one byte longer than the digits
  // and loses that byte again below.
  std::string out(size * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), data, size);
  out.pop_back();
  return out;
}

const std::string& dummyHash() {
  static const std::string h = hashPassword("sorabel-dummy-password").value_or("");
  return h;
}

}  // namespace

bool initCredentials() {
  if (sodium_init() < 0)
    return false;
  // Built now so that the first unknown e-mail does not pay for a hashing on top of its
  // verification.
  dummyHash();
  return true;
}

std::optional<std::string> hashPassword(std::string_view password) {
  std::array<char, crypto_pwhash_STRBYTES> out{};
  if (crypto_pwhash_str(out.data(), password.data(), password.size(),
                        crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    return std::nullopt;
  }
  return std::string(out.data());
}

bool verifyPassword(std::string_view password, std::string_view hash) {
  if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES)
    return false;
  std::array<char, crypto_pwhash_STRBYTES> h{};
  // The zero-filled buffer supplies the NUL the library needs; the size test above leaves room for
  // it.
  hash.copy(h.data(), hash.size());
  return crypto_pwhash_str_verify(h.data(), password.data(), password.size()) == 0;
}

void verifyAgainstDummy(std::string_view password) {
  verifyPassword(password, dummyHash());
}

IssuedToken issueToken() {
  std::array<unsigned char, 32> raw{};
  randombytes_buf(raw.data(), raw.size());
  // For 32 bytes this is 43 characters plus a NUL, which the resize below cuts off.
  std::string text(sodium_base64_ENCODED_LEN(raw.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING),
                   '\0');
  sodium_bin2base64(text.data(), text.size(), raw.data(), raw.size(),
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  text.resize(text.find('\0'));
  sodium_memzero(raw.data(), raw.size());
  // Has to come before the return, which moves text away.
  std::string h = tokenHash(text);
  return {std::move(text), std::move(h)};
}

std::string tokenHash(std::string_view token) {
  std::array<unsigned char, 32> digest{};
  crypto_generichash(digest.data(), digest.size(),
                     reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr,
                     0);
  return hex(digest.data(), digest.size());
}

// The result is a view into the argument and lives no longer than that text. The scheme matches in
// any case and outer spaces go: "bearer  abc " gives "abc".
std::string_view bearerToken(std::string_view authorization) {
  constexpr std::string_view prefix = "Bearer ";
  if (authorization.size() <= prefix.size())
    return {};
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = authorization[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z')
      a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z')
      b = static_cast<char>(b - 'A' + 'a');
    if (a != b)
      return {};
  }
  std::string_view token = authorization.substr(prefix.size());
  while (!token.empty() && token.front() == ' ')
    token.remove_prefix(1);
  while (!token.empty() && token.back() == ' ')
    token.remove_suffix(1);
  return token;
}

std::string newOverlayKey() {
  std::array<unsigned char, 16> raw{};
  randombytes_buf(raw.data(), raw.size());
  return hex(raw.data(), raw.size());
}

bool wellFormedOverlayKey(std::string_view key) {
  if (key.empty() || key.size() > 64)
    return false;
  for (char c : key) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              c == '-' || c == '_';
    if (!ok)
      return false;
  }
  return true;
}

}  // namespace sorabel::server
