// Files the admin commands write: owner-only, never through a symbolic link, and never over
// an existing file unless asked to.
#pragma once

#include <string>
#include <string_view>

namespace sorabel::server {

// Writes `bytes` to `path`, created with mode 0600. An existing path is refused unless
// `replace`; even then a symbolic link is never followed and only a regular file is
// replaced (its mode becomes 0600). Returns "" on success, else the problem as a sentence
// for the administrator; a file this call created is removed again when writing fails.
std::string writeOwnerOnlyFile(const std::string& path, std::string_view bytes, bool replace);

}  // namespace sorabel::server
