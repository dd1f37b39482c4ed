// Uploaded hero images, backgrounds and alert sounds: upload.php, remove.php, file.php.
#include <algorithm>
#include <cmath>

#include "base/json.h"
#include "base/read_number.h"
#include "server/account/media_types.h"
#include "server/api/api.h"
#include "server/http/byte_answer.h"

namespace sorabel::server::api {
namespace {

constexpr std::string_view kUnknownKind = "Jenis file tidak dikenal";

// A new customVer: the time in milliseconds, and always above the previous one, so that
// every upload defeats the caches of the pages that show the file.
std::int64_t nextVersion(const boost::json::object& s, std::int64_t nowMs) {
  // Only a finite number above 0 and below 9e15 counts as an earlier version. In that range a
  // double holds whole numbers exactly, so the cast and the +1 lose nothing.
  double previous = readNumber(s.if_contains("customVer"), 0);
  std::int64_t prev = std::isfinite(previous) && previous > 0 && previous < 9e15
                          ? static_cast<std::int64_t>(previous)
                          : 0;
  // With 5000 stored and a clock at 4000 this gives 5001, so a clock set back still yields a new
  // version.
  return std::max(prev + 1, nowMs);
}

// Builds the edit to run on the account's settings text: an empty mime erases the key, another is
// stored under it, and customVer rises either way. The key is held as a view, so its characters
// must outlive the edit.
SettingsEdit announce(std::string_view key, std::string mime, std::int64_t nowMs) {
  return [key, mime = std::move(mime), nowMs](const std::string& current) {
    boost::json::object s = settingsObject(current);
    if (mime.empty()) {
      s.erase(key);
    } else {
      s[key] = mime;
    }
    s["customVer"] = nextVersion(s, nowMs);
    return json::write(s);
  };
}

}  // namespace

Response upload(ApiContext& ctx, const Request& req, const Authed& a) {
  std::string_view kind = req.param("kind");
  if (!isUploadKind(kind))
    return fail(400, kUnknownKind);
  // One limit per account, shared by the kinds, and asked before the body is looked at: an upload
  // refused below for its size or type has gone through it too.
  if (ctx.uploadLimiter &&
      !ctx.uploadLimiter->allow("upload|" + std::to_string(a.user.id), ctx.nowMs())) {
    return fail(429, errors::kTooManyUploads);
  }
  if (ctx.diskNearlyFull())
    return fail(507, errors::kDiskFull);
  if (req.body.empty())
    return fail(400, "File kosong");
  if (req.body.size() > kMaxUploadBytes)
    return fail(413, errors::kFileTooLarge);
  auto mime = acceptedMime(kind, req.header("content-type"));
  if (!mime)
    return fail(415, "Jenis file tidak didukung");
  // The header is only the sender's claim, so the bytes must agree with it as well.
  if (!magicMatches(*mime, req.body))
    return fail(415, "Isi file tidak sesuai dengan jenisnya");
  std::string stored = ctx.storage.putFile(a.user.id, kind, {*mime, req.body},
                                           announce(settingsKeyOf(kind), *mime, ctx.nowMs()));
  publishSettings(ctx, a.user, stored);
  return ok({{"settings", settingsObject(stored)}});
}

Response remove(ApiContext& ctx, const Request& req, const Authed& a) {
  std::string_view kind = req.param("kind");
  if (!isUploadKind(kind))
    return fail(400, kUnknownKind);
  // The empty mime makes the edit drop the kind's key.
  std::string stored =
      ctx.storage.removeFile(a.user.id, kind, announce(settingsKeyOf(kind), "", ctx.nowMs()));
  publishSettings(ctx, a.user, stored);
  return ok({{"settings", settingsObject(stored)}});
}

Response file(ApiContext& ctx, const Request& req) {
  std::string_view kind = req.param("kind");
  if (!isUploadKind(kind))
    return fail(400, kUnknownKind);
  auto user = ctx.storage.userByOverlayKey(req.param("k"));
  if (!user)
    return fail(404, "File tidak ditemukan");
  auto f = ctx.storage.file(user->id, kind);
  if (!f)
    return fail(404, "File tidak ditemukan");
  // The pages ask with v = the file's version, so a versioned address may be cached for long.
  auto settings = settingsObject(ctx.storage.settings(user->id));
  auto* ver = settings.if_contains("customVer");
  // The text must match exactly; a missing or outdated v still gets the file, but with "no-cache",
  // so new bytes are not pinned for a year under an old address.
  bool current = ver && !req.param("v").empty() && json::write(*ver) == req.param("v");
  Response r = bytesAnswer(req, f->mime, f->bytes,
                           current ? "public, max-age=31536000, immutable" : "no-cache");
  // An uploaded file opened directly as a page may run no scripts.
  r.setHeader("Content-Security-Policy",
              "default-src 'none'; media-src 'self'; img-src 'self'; sandbox");
  return r;
}

}  // namespace sorabel::server::api
