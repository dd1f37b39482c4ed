// SQLite keeps the WAL index of its database in a shared-memory file (`<db>-shm`) that every
// process using the database maps. When that file is cut short under the service (another
// process truncating it, a tool "cleaning up" the data folder), the next access to the mapping
// raises SIGBUS and would kill the service. This guard catches exactly that fault: it gives the
// file back its mapped length, so the access succeeds, reads zeros, and SQLite rebuilds the
// index from the WAL as it does for a fresh file. Any other SIGBUS, or the same fault again,
// still ends the process.
//
// Thread safety: install once at start-up, before any database is opened.
#pragma once

namespace sorabel::server {

// Installs the SIGBUS handler; false when the system refused it.
bool installShmFaultGuard();

}  // namespace sorabel::server
