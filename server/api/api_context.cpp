/*
 * Builds the JSON answers the endpoints return, reads their request bodies, and turns a bearer
 * token into a signed-in account. Answers from ok() and fail() pass through jsonAnswer() to
 * jsonTextAnswer(), which sets the type and caching headers. Both token checks share one lookup by
 * hash and differ in what they do when the token's end is due to move. Settings text is parsed,
 * cut down to the overlay's keys and published to the hub under the user's overlay key.
 */
#include "server/api/api_context.h"

#include <cmath>

#include "base/json.h"
#include "base/read_number.h"
#include "server/account/catalog.h"
#include "server/account/credentials.h"

namespace sorabel::server {

Response jsonAnswer(int status, const boost::json::object& body) {
  return jsonTextAnswer(status, json::write(body));
}

Response jsonTextAnswer(int status, std::string body) {
  Response r;
  r.status = status;
  r.contentType = "application/json; charset=utf-8";
  r.body = std::move(body);
  // Answers can carry session tokens and account records, so no cache may keep a copy.
  r.setHeader("Cache-Control", "no-store");
  return r;
}

Response ok(boost::json::object extra) {
  // Set last, so an "ok" already in `extra` is overwritten.
  extra["ok"] = true;
  return jsonAnswer(200, extra);
}

Response fail(int status, std::string_view text) {
  return jsonAnswer(status, {{"ok", false}, {"error", text}});
}

std::optional<boost::json::object> jsonBody(const Request& req) {
  auto v = json::parse(req.body);
  if (!v || !v->is_object())
    return std::nullopt;
  return std::move(v->get_object());
}

std::string textMember(const boost::json::object& o, std::string_view key) {
  auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

std::optional<std::int64_t> idText(std::string_view s) {
  // Eighteen digits reach at most 999999999999999999, below the 64-bit limit, so the loop cannot
  // overflow.
  if (s.empty() || s.size() > 18)
    return std::nullopt;
  std::int64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9')
      return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

std::optional<std::int64_t> idMember(const boost::json::object& o, std::string_view key) {
  auto* v = o.if_contains(key);
  if (!v)
    return std::nullopt;
  if (v->is_string())
    return idText(v->get_string());
  double d = readNumber(v, -1);
  // Up to 9e15 a double holds every whole number exactly, so the cast loses nothing; 12.5 fails
  // the floor test.
  if (!std::isfinite(d) || d < 0 || d > 9e15 || d != std::floor(d))
    return std::nullopt;
  return static_cast<std::int64_t>(d);
}

namespace {

// The request's token as stored (its hash) and what the storage knows of it; nullopt for a
// missing, unknown or expired token. One read: the token with its account.
struct FoundToken {
  std::string hash;
  TokenInfo info;
  bool renewalDue = false;  // its end should move (a write, about once a day)
};
std::optional<FoundToken> findRequestToken(ApiContext& ctx, const Request& req, std::int64_t now) {
  std::string_view token = bearerToken(req.header("authorization"));
  // Overlong tokens are refused before any hashing or storage read.
  if (token.empty() || token.size() > 256)
    return std::nullopt;
  std::string hash = tokenHash(token);
  auto info = ctx.storage.findToken(hash, now);
  if (!info)
    return std::nullopt;
  // A token renewed just now ends a full lifetime ahead, so it falls due only after more than
  // kTokenRenewStep seconds.
  bool due = info->expiresAt < now + kTokenLifetimeSeconds - kTokenRenewStep;
  return FoundToken{std::move(hash), std::move(*info), due};
}

}  // namespace

std::optional<Authed> authenticate(ApiContext& ctx, const Request& req) {
  const std::int64_t now = ctx.nowSeconds();
  auto found = findRequestToken(ctx, req, now);
  if (!found)
    return std::nullopt;
  if (found->renewalDue && !ctx.storage.tokenOwner(found->hash, now, now + kTokenLifetimeSeconds))
    return std::nullopt;  // ended in between
  return Authed{std::move(found->info.user), std::move(found->hash)};
}

ReadOnlyAuth authenticateReading(ApiContext& ctx, const Request& req, std::optional<Authed>& out) {
  auto found = findRequestToken(ctx, req, ctx.nowSeconds());
  if (!found)
    return ReadOnlyAuth::kRefused;
  // `out` stays untouched here; callers may read it only after kSignedIn.
  if (found->renewalDue)
    return ReadOnlyAuth::kNeedsWrite;
  out = Authed{std::move(found->info.user), std::move(found->hash)};
  return ReadOnlyAuth::kSignedIn;
}

boost::json::value amountJson(double a) {
  // The range is tested before the cast: 25000.0 becomes 25000, while 0.5 stays a double.
  if (std::isfinite(a) && a == std::floor(a) && std::fabs(a) < 9e15) {
    return static_cast<std::int64_t>(a);
  }
  return a;
}

boost::json::object settingsObject(const std::string& text) {
  auto v = json::parse(text);
  if (!v || !v->is_object())
    return {};
  return std::move(v->get_object());
}

boost::json::object overlaySettings(const boost::json::object& settings) {
  boost::json::object out;
  for (const auto& [key, value] : settings) {
    // Keys that isOverlayKey() does not accept are left out.
    if (isOverlayKey(key))
      out.emplace(key, value);
  }
  return out;
}

void publishSettings(ApiContext& ctx, const User& user, const std::string& settingsJson) {
  // Unreadable settings text still gives valid JSON, with "settings" as an empty object.
  std::string data = "{\"kind\":\"settings\",\"settings\":" +
                     json::write(overlaySettings(settingsObject(settingsJson))) + "}";
  ctx.hub.publish(user.overlayKey, "settings", data, ctx.nowMs());
}

}  // namespace sorabel::server
