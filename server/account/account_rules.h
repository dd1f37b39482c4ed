// The rules a new account and a new password must meet. Pure functions.
#pragma once

#include <string>
#include <string_view>

namespace sorabel::server {

inline constexpr std::size_t kMaxNameScalars = 60;
inline constexpr std::size_t kMaxEmailBytes = 254;
// Long enough for any passphrase, short enough that hashing stays cheap.
inline constexpr std::size_t kMaxPasswordBytes = 1024;

// The four rules the control panel shows: at least 8 characters, A-Z, a-z and 0-9 (ASCII only).
bool passwordStrongEnough(std::string_view password);

// The trimmed, lower-cased address when it looks like one (one "@", a non-empty local part,
// a dotted domain, no white space or control characters), else "".
std::string normaliseEmail(std::string_view email);

// "" when the trimmed name is acceptable, else the error text for the user.
std::string nameProblem(std::string_view trimmedName);

}  // namespace sorabel::server
