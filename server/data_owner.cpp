/*
 * Lets a root process take on the identity of the data folder's owner, and does nothing when not
 * root, when the folder cannot be examined or when root owns it.
 */
#include "server/data_owner.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sorabel::server {

bool becomeDataFolderOwner(const std::string& dataDir, std::string& error) {
  struct stat st {};
  if (::geteuid() != 0 || ::stat(dataDir.c_str(), &st) != 0 || st.st_uid == 0)
    return true;
  const passwd* owner = ::getpwuid(st.st_uid);
  // Supplementary groups first, then the group, then the user: each step needs root.
  bool ok = owner ? ::initgroups(owner->pw_name, st.st_gid) == 0 : ::setgroups(0, nullptr) == 0;
  ok = ok && ::setgid(st.st_gid) == 0 && ::setuid(st.st_uid) == 0;
  // Getting root back must fail; if it succeeds, the switch was not permanent and counts as
  // failed.
  if (!ok || ::setuid(0) == 0) {
    error = "cannot run as the owner (uid " + std::to_string(st.st_uid) + ") of " + dataDir + ": " +
            std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace sorabel::server
