// The live path: push.php from the host, and overlay.php / events.php for the OBS pages.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "base/json.h"
#include "base/read_number.h"
#include "base/unicode.h"
#include "server/account/credentials.h"
#include "server/api/api.h"

namespace sorabel::server::api {
namespace {

constexpr std::size_t kQueueCapacity = 200;

bool isTrue(const boost::json::object& o, std::string_view key) {
  auto* v = o.if_contains(key);
  return v && v->is_bool() && v->get_bool();
}

// Whole rupiah from nothing up to a quadrillion: anything else (negative, NaN, infinite, or
// so large that sums lose their digits) would corrupt the history's totals.
constexpr double kMaxAmount = 1e15;

double amountOf(const boost::json::object& d) {
  return readNumber(d.if_contains("amount"), 0);
}

bool plausibleAmount(double a) {
  return std::isfinite(a) && a >= 0 && a <= kMaxAmount;
}

// The app's id of a donation (data.id): what makes a push it sends again recognisable. Only a
// short plain token counts; anything else is stored as a donation without an id.
std::string pushIdOf(const boost::json::object& d) {
  auto* v = d.if_contains("id");
  if (!v || !v->is_string())
    return {};
  std::string_view id = v->get_string();
  const bool plain =
      !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '_';
      });
  return plain ? std::string(id) : std::string();
}

// A duration in milliseconds by the app's own clock (so the two clocks need not agree): the
// top-level "age" (how long ago the app received the donation) or "held" (how much of that the
// streamer held it back); 0 when it sent none or no sensible one. Capped at a year, which is
// also as far back as a stored time can move.
std::int64_t millisecondsOf(const boost::json::object& body, std::string_view key) {
  constexpr double kYearMs = 366.0 * 24 * 3600 * 1000;
  auto* v = body.if_contains(key);
  if (!v || !v->is_number())
    return 0;
  const double ms = v->to_number<double>();
  if (!(ms > 0))
    return 0;
  return static_cast<std::int64_t>(std::min(ms, kYearMs));
}

// Stores a real donation (and its queue entry when the queue takes it) before anything is
// answered, so that a 200 always means "kept". False when the account already holds this
// donation (the app sent it again after an answer that never reached it).
bool storeDonation(ApiContext& ctx, const User& user, const boost::json::object& d,
                   std::int64_t ageMs) {
  Donation row;
  row.t = (ctx.nowMs() - ageMs) / 1000;  // when it was received, not when it arrived here
  row.pushId = pushIdOf(d);
  row.donator = textMember(d, "donator");
  row.message = textMember(d, "message");
  row.amount = amountOf(d);
  auto* media = d.if_contains("media");
  row.mediaJson = media ? json::write(*media) : "false";
  row.searchText = unicode::toLower(row.donator + "\n" + row.message);

  std::optional<QueueEntry> entry;
  auto settings = settingsObject(ctx.storage.settings(user.id));
  // A donation the streamer rejected is kept in the history only: the queue shows messages.
  if (isTrue(settings, "queueOn") && !isTrue(d, "rejected") &&
      row.amount >= readNumber(settings.if_contains("queueMin"), 0)) {
    entry = QueueEntry{0, row.donator, row.amount, row.message};
  }
  if (ctx.storage.addDonation(user.id, row, entry, kQueueCapacity) == 0)
    return false;
  if (entry)
    publishQueue(ctx, user, queueList(ctx, user.id));
  return true;
}

std::optional<std::int64_t> lastEventId(const Request& req) {
  std::string_view v = req.header("last-event-id");
  if (v.empty())
    v = req.param("lastEventId");
  return idText(unicode::trim(v));
}

}  // namespace

Response push(ApiContext& ctx, const Request& req, const Authed& a) {
  auto body = jsonBody(req);
  if (!body)
    return fail(400, errors::kBadJson);
  std::string kind = textMember(*body, "kind");
  if (kind == "skip" || kind == "mediaskip") {
    ctx.hub.publish(a.user.overlayKey, kind, "{\"kind\":\"" + kind + "\"}", ctx.nowMs());
    return ok();
  }
  if (kind != "donation")
    return fail(400, "Jenis kiriman tidak dikenal");
  auto* data = body->if_contains("data");
  if (!data || !data->is_object())
    return fail(400, "Data sawer tidak valid");
  const auto& d = data->get_object();
  if (!plausibleAmount(amountOf(d)))
    return fail(400, "Jumlah sawer tidak valid");
  // Stored first: a widget that reloads its totals on this event already counts it.
  const std::int64_t age = millisecondsOf(*body, "age");
  // A donation held back for a break or an approval is news from its release on.
  const std::int64_t sinceRelease = std::max<std::int64_t>(0, age - millisecondsOf(*body, "held"));
  if (!isTrue(d, "test") && !storeDonation(ctx, a.user, d, age))
    return ok();  // taken before: neither stored nor played again
  // One that waited out an outage is history, not news: the overlay does not play it (it
  // listens for "donation" only); the widgets count it. So is one the streamer rejected
  // after reading its message: stored and counted, never shown.
  const std::string_view eventKind =
      sinceRelease > ctx.config.lateAfterMs || isTrue(d, "rejected") ? "late" : "donation";
  boost::json::object event{{"kind", eventKind}, {"data", d}};
  ctx.hub.publish(a.user.overlayKey, eventKind, json::write(event), ctx.nowMs());
  return ok();
}

Response overlay(ApiContext& ctx, const Request& req) {
  auto user = ctx.storage.userByOverlayKey(req.param("k"));
  if (!user)
    return fail(404, "Overlay tidak ditemukan");
  return ok({{"settings", overlaySettings(settingsObject(ctx.storage.settings(user->id)))}});
}

Response renewOverlayKey(ApiContext& ctx, const Request&, const Authed& a) {
  // A fresh key collides with another account's only by a miracle; try a few anyway.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string key = newOverlayKey();
    if (!ctx.storage.setOverlayKey(a.user.id, key))
      continue;
    // Pages still open on the old address end now; reconnecting with it finds nothing.
    ctx.hub.closeKey(a.user.overlayKey, ctx.nowMs());
    User user = a.user;
    user.overlayKey = key;
    return jsonTextAnswer(200, userRecordAnswer(ctx.config, user, {}));
  }
  return fail(500, errors::kServer);
}

Response events(ApiContext& ctx, const Request& req) {
  auto user = ctx.storage.userByOverlayKey(req.param("k"));
  if (!user)
    return fail(404, "Overlay tidak ditemukan");
  auto sub = ctx.hub.subscribe(user->overlayKey, lastEventId(req), ctx.nowMs());
  if (!sub)
    return fail(503, "Terlalu banyak halaman overlay yang terbuka");
  Response r;
  r.events = sub;
  // Unsubscribes when the stream ends, whichever way it ends.
  r.onStreamEnd = std::shared_ptr<void>(
      nullptr, [&hub = ctx.hub, key = user->overlayKey, sub](void*) { hub.unsubscribe(key, sub); });
  return r;
}

}  // namespace sorabel::server::api
