// Sign-up, sign-in, the user record, sign-out, password change and the settings record.
#include <boost/json/value.hpp>

#include "base/json.h"
#include "base/unicode.h"
#include "server/account/account_rules.h"
#include "server/account/catalog.h"
#include "server/account/credentials.h"
#include "server/api/api.h"
#include "server/api/messages.h"
#include "server/http/client_group.h"

namespace sorabel::server::api {
namespace {

constexpr std::string_view kWeakPassword = "Password belum memenuhi syarat";
constexpr std::string_view kLongPassword = "Password terlalu panjang";
constexpr std::string_view kWrongLogin = "Email atau password salah";

// Counted per client (an IPv6 /64 as one, since whoever holds one address holds the whole
// block).
bool allowAttempt(ApiContext& ctx, const Request& req, std::string_view what) {
  return ctx.authLimiter.allow(std::string(what) + "|" + clientGroup(req.remoteAddress),
                               ctx.nowMs());
}

Response issueSession(ApiContext& ctx, std::int64_t userId) {
  IssuedToken t = issueToken();
  std::int64_t now = ctx.nowSeconds();
  ctx.storage.addToken(userId, t.hash, now, now + kTokenLifetimeSeconds);
  return ok({{"token", t.token}});
}

// The user record, its members in the order of the JSON writer (byte order).
void writeUserRecord(std::string& out, const ServiceConfig& config, const User& user) {
  out += "{\"email\":";
  json::quoteTo(out, user.email);
  out += ",\"id\":";
  out += std::to_string(user.id);
  out += ",\"name\":";
  json::quoteTo(out, user.name);
  out += ",\"overlayKey\":";
  json::quoteTo(out, user.overlayKey);
  out += ",\"overlayUrl\":";
  json::quoteTo(out, config.publicUrl + "/o/" + user.overlayKey);
  out += '}';
}

}  // namespace

std::string userRecordAnswer(const ServiceConfig& config, const User& user,
                             std::string_view settingsJson) {
  std::string body;
  // The escapes may ask for more; this covers the record as nearly all accounts have it.
  body.reserve(settingsJson.size() + user.email.size() + user.name.size() +
               2 * user.overlayKey.size() + config.publicUrl.size() + 100);
  body += "{\"ok\":true,";
  if (!settingsJson.empty()) {
    body += "\"settings\":";
    body += settingsJson;
    body += ',';
  }
  body += "\"user\":";
  writeUserRecord(body, config, user);
  body += '}';
  return body;
}

Response login(ApiContext& ctx, const Request& req) {
  if (!allowAttempt(ctx, req, "auth"))
    return fail(429, errors::kTooMany);
  auto body = jsonBody(req);
  if (!body)
    return fail(400, errors::kBadJson);
  std::string email = normaliseEmail(textMember(*body, "email"));
  std::string pass = textMember(*body, "password");
  if (textMember(*body, "email").empty() || pass.empty()) {
    return fail(400, "Email dan password wajib diisi");
  }
  // Guesses at one account are limited too, from however many addresses they come.
  if (!ctx.authLimiter.allow("account|" + (email.empty() ? textMember(*body, "email") : email),
                             ctx.nowMs())) {
    return fail(429, errors::kTooMany);
  }
  // 400, not 401: 401 means "this token is no longer valid", and a panel that still holds a
  // stale token would take a mistyped password for an ended session.
  if (pass.size() > kMaxPasswordBytes)
    return fail(400, kWrongLogin);
  auto user = email.empty() ? std::nullopt : ctx.storage.userByEmail(email);
  if (!user) {
    verifyAgainstDummy(pass);
    return fail(400, kWrongLogin);
  }
  if (!verifyPassword(pass, user->passwordHash))
    return fail(400, kWrongLogin);
  return issueSession(ctx, user->id);
}

Response registerAccount(ApiContext& ctx, const Request& req) {
  if (!allowAttempt(ctx, req, "auth"))
    return fail(429, errors::kTooMany);
  auto body = jsonBody(req);
  if (!body)
    return fail(400, errors::kBadJson);
  std::string rawName = textMember(*body, "name");
  std::string name(unicode::trim(rawName));
  if (auto problem = nameProblem(name); !problem.empty())
    return fail(400, problem);
  std::string email = normaliseEmail(textMember(*body, "email"));
  if (email.empty())
    return fail(400, "Email tidak valid");
  std::string pass = textMember(*body, "password");
  if (pass.size() > kMaxPasswordBytes)
    return fail(400, kLongPassword);
  if (!passwordStrongEnough(pass))
    return fail(400, kWeakPassword);
  if (ctx.storage.userByEmail(email))
    return fail(409, "Email sudah terdaftar");

  auto hash = hashPassword(pass);
  if (!hash)
    return fail(503, errors::kServer);
  NewUser u;
  u.name = name;
  u.email = email;
  u.passwordHash = *hash;
  u.overlayKey = newOverlayKey();
  u.createdAt = ctx.nowSeconds();
  const bool english = requestedLanguage(req.header("accept-language")) == Language::english;
  u.settingsJson = json::write(defaultSettings(u.createdAt, english));
  auto id = ctx.storage.createUser(u);
  // Two sign-ups racing for one address: the second loses here.
  if (!id)
    return fail(409, "Email sudah terdaftar");
  return issueSession(ctx, *id);
}

Response me(ApiContext& ctx, const Request&, const Authed& a) {
  // The stored record is compact JSON already (the service wrote it): it goes into the answer
  // as it is, without being parsed and written again on every start of the control panel.
  std::string settings = ctx.storage.settings(a.user.id);
  if (settings.empty() || settings.front() != '{' || settings.back() != '}')
    settings = json::write(settingsObject(settings));
  return jsonTextAnswer(200, userRecordAnswer(ctx.config, a.user, settings));
}

Response logout(ApiContext& ctx, const Request&, const Authed& a) {
  ctx.storage.removeToken(a.tokenHash);
  return ok();
}

Response password(ApiContext& ctx, const Request& req, const Authed& a) {
  if (!allowAttempt(ctx, req, "password") ||
      !ctx.authLimiter.allow("password-account|" + std::to_string(a.user.id), ctx.nowMs())) {
    return fail(429, errors::kTooMany);
  }
  auto body = jsonBody(req);
  if (!body)
    return fail(400, errors::kBadJson);
  std::string oldPass = textMember(*body, "old");
  std::string newPass = textMember(*body, "new");
  // Not 401: the page treats 401 as an ended session and would sign the user out.
  if (oldPass.size() > kMaxPasswordBytes || !verifyPassword(oldPass, a.user.passwordHash)) {
    return fail(400, "Password lama salah");
  }
  if (newPass.size() > kMaxPasswordBytes)
    return fail(400, kLongPassword);
  if (!passwordStrongEnough(newPass))
    return fail(400, "Password baru belum memenuhi syarat");
  auto hash = hashPassword(newPass);
  if (!hash)
    return fail(503, errors::kServer);
  ctx.storage.setPasswordHash(a.user.id, *hash);
  // Whoever knew the old password is signed out everywhere but here.
  ctx.storage.removeOtherTokens(a.user.id, a.tokenHash);
  return ok();
}

Response settings(ApiContext& ctx, const Request& req, const Authed& a) {
  auto body = jsonBody(req);
  if (!body)
    return fail(400, "Pengaturan harus berupa objek JSON");
  // The file keys describe what the service holds, so they keep the service's values even
  // when the page sends an older copy of the record.
  std::string stored = ctx.storage.updateSettings(a.user.id, [&](const std::string& current) {
    boost::json::object next = *body;
    boost::json::object old = settingsObject(current);
    for (auto it = next.begin(); it != next.end();) {
      it = isServiceOwnedKey(it->key()) ? next.erase(it) : it + 1;
    }
    for (const auto& [k, v] : old) {
      if (isServiceOwnedKey(k))
        next[k] = v;
    }
    return json::write(next);
  });
  publishSettings(ctx, a.user, stored);
  return ok();
}

}  // namespace sorabel::server::api
