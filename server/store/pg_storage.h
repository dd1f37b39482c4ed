// Storage in a PostgreSQL database (libpq; prepared statements; versioned migrations), shared
// by any number of service instances.
//
// Thread safety: a pool of connections; every public call leases one for its whole transaction.
// Besides the Storage interface the same database carries what several instances must share:
// the live events (an id sequence, a short log for replay, NOTIFY for the fan-out) and the
// sign-in rate limit's buckets.
#pragma once

#include <memory>
#include <string>

#include "server/store/shared_state.h"
#include "server/store/storage.h"

namespace sorabel::server {

class PostgresStorage : public Storage, public BucketStore, public SseRelay {};

// Connects to `uri` and runs pending migrations (one instance at a time: the others wait).
// Throws StorageError when the database cannot be reached or is newer than this program.
std::unique_ptr<PostgresStorage> openPostgresStorage(const std::string& uri);

// The schema version the migrations lead to.
int postgresSchemaVersion();

// The NOTIFY channel of the live events. A payload is "<id>\n<key>\n<atMs>\n<kind>\n<data>"
// when that fits in NOTIFY's 8000 bytes, else "<id>\n<key>", and the listener reads the event
// from the log; so an event of any size is carried, never dropped.
inline constexpr const char* kLiveChannel = "sorabel_live";

}  // namespace sorabel::server
