// Storage in one SQLite file (WAL, foreign keys, versioned migrations; uploaded files as BLOBs).
//
// Thread safety: writes go through one connection guarded by a mutex, held for the whole
// transaction; reads go through read-only connections, one per thread (sqlite_readers.h).
// Statements are prepared once and always run with bound parameters.
#pragma once

#include <memory>
#include <string>

#include "server/store/storage.h"

namespace sorabel::server {

// Opens (creating when missing) the database at `path` and runs pending migrations.
// Throws StorageError when the file cannot be opened or is not a database of ours.
std::unique_ptr<Storage> openSqliteStorage(const std::string& path);

// The schema version the migrations lead to.
int sqliteSchemaVersion();

}  // namespace sorabel::server
