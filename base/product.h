// Facts about the product that every program shares: its version and the account service it
// talks to when nothing else is configured.
#pragma once

namespace sorabel {

// The version comes from the project() line of the top-level CMakeLists.txt.
inline constexpr const char* kVersion = SORABEL_VERSION;
inline constexpr int kVersionMajor = SORABEL_VERSION_MAJOR;
inline constexpr int kVersionMinor = SORABEL_VERSION_MINOR;
inline constexpr int kVersionPatch = SORABEL_VERSION_PATCH;
// We run no hosted service: the default is where sorabel-server listens by default.
inline constexpr const char* kDefaultApiBase = "http://127.0.0.1:8080";

}  // namespace sorabel
