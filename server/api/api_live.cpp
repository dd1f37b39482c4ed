// The live path: push.php from the host, and overlay.php / events.php for the OBS pages.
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

// Stores a real donation (and its queue entry when the queue takes it) before anything is
// answered, so that a 200 always means "kept".
void storeDonation(ApiContext& ctx, const User& user, const boost::json::object& d) {
  Donation row;
  row.t = ctx.nowSeconds();
  row.donator = textMember(d, "donator");
  row.message = textMember(d, "message");
  row.amount = amountOf(d);
  auto* media = d.if_contains("media");
  row.mediaJson = media ? json::write(*media) : "false";
  row.searchText = unicode::toLower(row.donator + "\n" + row.message);

  std::optional<QueueEntry> entry;
  auto settings = settingsObject(ctx.storage.settings(user.id));
  if (isTrue(settings, "queueOn") &&
      row.amount >= readNumber(settings.if_contains("queueMin"), 0)) {
    entry = QueueEntry{0, row.donator, row.amount, row.message};
  }
  ctx.storage.addDonation(user.id, row, entry, kQueueCapacity);
  if (entry)
    publishQueue(ctx, user, queueList(ctx, user.id));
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
  if (!isTrue(d, "test"))
    storeDonation(ctx, a.user, d);
  boost::json::object event{{"kind", "donation"}, {"data", d}};
  ctx.hub.publish(a.user.overlayKey, "donation", json::write(event), ctx.nowMs());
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
