#include "server/admin/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sorabel::server {
namespace {

bool isSymlink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string problem(const std::string& path, int error) {
  if (error == ELOOP || ((error == EEXIST) && isSymlink(path)))
    return path + " is a symbolic link; it is not followed";
  if (error == EEXIST)
    return path + " exists; add --force to replace it";
  return "cannot write " + path + ": " + std::strerror(error);
}

}  // namespace

std::string writeOwnerOnlyFile(const std::string& path, std::string_view bytes, bool replace) {
  // O_NONBLOCK: opening a FIFO would otherwise wait for a reader; it is refused below anyway.
  const int flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
  const bool created = fd >= 0;
  if (fd < 0 && errno == EEXIST && replace)
    fd = ::open(path.c_str(), flags);  // a symbolic link fails here with ELOOP
  if (fd < 0)
    return problem(path, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return path + " is not a regular file";
  }
  // Only now, once it is known to be a regular file of our own opening, is it emptied and
  // made owner-only (an existing file keeps the mode it had otherwise).
  std::string failure;
  if (::ftruncate(fd, 0) != 0 || ::fchmod(fd, S_IRUSR | S_IWUSR) != 0)
    failure = problem(path, errno);
  for (std::size_t done = 0; failure.empty() && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      failure = problem(path, n < 0 ? errno : EIO);
    else
      done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && failure.empty())
    failure = problem(path, errno);
  if (!failure.empty() && created)
    ::unlink(path.c_str());
  return failure;
}

}  // namespace sorabel::server
