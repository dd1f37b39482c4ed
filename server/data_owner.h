// A service or admin command started by root on a data folder that belongs to another user
// (the system service's /var/lib/sorabel-server) runs as that user, so that every file it
// creates there (the database, its journal, its shared-memory file, the disk reserve) stays
// one the service can open. Call once, before anything opens a file in the folder, while the
// process has one thread.
#pragma once

#include <string>

namespace sorabel::server {

// Takes on the owner (user, group and the owner's supplementary groups) of `dataDir` when the
// process runs as root and the folder exists and belongs to someone else; otherwise changes
// nothing. False with `error` set when the switch was needed but failed: the caller must stop.
bool becomeDataFolderOwner(const std::string& dataDir, std::string& error);

}  // namespace sorabel::server
