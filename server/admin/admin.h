// The `sorabel-server admin …` commands: gallery templates, bug reports, password resets.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "server/store/storage.h"

namespace sorabel::server {

// Runs the command `args` (its name first) against `storage`, reading a new password from `in`
// (set-password), writing results to `out` and problems to `err`. Returns the exit code (0 success,
// 1 failure, 2 bad usage).
int runAdmin(const std::vector<std::string>& args, Storage& storage, std::istream& in,
             std::ostream& out, std::ostream& err);

}  // namespace sorabel::server
