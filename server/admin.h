// The `sorabel-server admin …` commands: gallery templates and bug reports.
#pragma once

#include <iosfwd>

#include "server/options.h"
#include "server/storage.h"

namespace sorabel::server {

// Runs `o.admin` against `storage`, writing results to `out` and problems to `err`.
// Returns the process exit code (0 success, 1 failure, 2 bad usage).
int runAdmin(const Options& o, Storage& storage, std::ostream& out, std::ostream& err);

}  // namespace sorabel::server
