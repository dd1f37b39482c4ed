// The `sorabel-server admin …` commands: gallery templates, bug reports, password resets.
#pragma once

#include <iosfwd>

#include "server/options.h"
#include "server/storage.h"

namespace sorabel::server {

// Runs `o.admin` against `storage`, reading a new password from `in` (set-password), writing
// results to `out` and problems to `err`. Returns the exit code (0 success, 1 failure, 2 bad
// usage).
int runAdmin(const Options& o, Storage& storage, std::istream& in, std::ostream& out,
             std::ostream& err);

}  // namespace sorabel::server
