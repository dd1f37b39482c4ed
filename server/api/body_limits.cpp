#include "server/api/body_limits.h"

#include "server/account/media_types.h"

namespace sorabel::server {

std::size_t bodyLimitFor(std::string_view path) {
  // A bug report carries a screenshot as a data URL; it gets the upload limit too.
  if (path == "/api/upload.php" || path == "/api/report.php")
    return kMaxUploadBytes;
  if (path == "/api/login.php" || path == "/api/register.php" || path == "/api/password.php")
    return kMaxFormBody;
  if (path == "/api/push.php")
    return kMaxPushBody;
  return kMaxJsonBody;
}

}  // namespace sorabel::server
