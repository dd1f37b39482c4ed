// Passwords, bearer tokens and overlay keys (libsodium underneath).
//
// Thread safety: every function is safe from any thread once initCredentials() has returned.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sorabel::server {

// Initialises libsodium; false when the library cannot start (the service must not run then).
bool initCredentials();

// An Argon2id hash string (salt and parameters inside); nullopt when out of memory.
std::optional<std::string> hashPassword(std::string_view password);
// Constant-time check of a password against a stored hash string.
bool verifyPassword(std::string_view password, std::string_view hash);
// Spends the time of a verification without a hash, so that unknown e-mails answer as slowly
// as wrong passwords.
void verifyAgainstDummy(std::string_view password);

struct IssuedToken {
  std::string token;  // given to the client once, never stored
  std::string hash;   // what the storage keeps
};
// 32 random bytes as unpadded base64url text, with their hash.
IssuedToken issueToken();
// The stored form of a token text (hex of a keyless BLAKE2b-256).
std::string tokenHash(std::string_view token);
// The bearer token of an "Authorization" header value, "" when there is none.
std::string_view bearerToken(std::string_view authorization);

// 16 random bytes as 32 lower-case hex digits: the capability in the overlay address.
std::string newOverlayKey();
// Whether `key` could be an overlay key: 1 to 64 letters, digits, "-" or "_". Anything else
// is never echoed into an answer (a Location header, say).
bool wellFormedOverlayKey(std::string_view key);

}  // namespace sorabel::server
