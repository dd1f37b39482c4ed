// widget.php: what the five OBS widget pages draw from the stored history and queue, read
// with the overlay key alone (the widgets show it on stream anyway).
#include <algorithm>
#include <climits>
#include <cmath>

#include "base/json.h"
#include "base/read_number.h"
#include "server/account/local_time.h"
#include "server/api/api.h"

namespace sorabel::server::api {
namespace {

constexpr std::int64_t kMaxTopRows = 20;
constexpr std::int64_t kLatestRows = 10;

// Reads a setting as a whole number: 7.9 becomes 7, since the cast cuts the fraction, and a value
// that is not finite gives the fallback.
std::int64_t wholeSetting(const boost::json::object& s, std::string_view key, double fallback) {
  double v = readNumber(s.if_contains(key), fallback);
  if (!std::isfinite(v))
    return static_cast<std::int64_t>(fallback);
  // Held inside the int64 range before the cast, which would be undefined beyond it.
  return static_cast<std::int64_t>(std::clamp(v, -9.0e18, 9.0e18));
}

// The first second the top list counts, by its period.
std::int64_t topStart(const boost::json::object& s, std::int64_t now) {
  auto* p = s.if_contains("topPeriod");
  // A missing or non-text period means the month, and so does an unknown word, through the last
  // return.
  std::string_view period = p && p->is_string() ? std::string_view(p->get_string()) : "bulan";
  PeriodStarts starts = periodStarts(now);
  if (period == "hari")
    return starts.day;
  if (period == "minggu")
    return starts.week;
  if (period == "semua")
    return INT64_MIN;
  if (period == "sejak")
    return wholeSetting(s, "topSince", 0);
  return starts.month;
}

}  // namespace

// The one place that shapes queue rows: the queue answers, the widget answer and the "queue"
// events share it, so a renamed member changes all three.
boost::json::array queueList(ApiContext& ctx, std::int64_t userId) {
  boost::json::array list;
  for (const QueueEntry& e : ctx.storage.queue(userId)) {
    list.push_back(
        {{"id", e.id}, {"name", e.name}, {"amount", amountJson(e.amount)}, {"msg", e.msg}});
  }
  return list;
}

// Sends the whole list, not the change, so a page that missed an event is right again after the
// next one. The caller passes the list in and can answer with the same one.
void publishQueue(ApiContext& ctx, const User& user, const boost::json::array& list) {
  boost::json::object event{{"kind", "queue"}, {"queue", list}};
  ctx.hub.publish(user.overlayKey, "queue", json::write(event), ctx.nowMs());
}

Response widget(ApiContext& ctx, const Request& req) {
  auto user = ctx.storage.userByOverlayKey(req.param("k"));
  if (!user)
    return fail(404, "Overlay tidak ditemukan");
  auto settings = settingsObject(ctx.storage.settings(user->id));
  const std::int64_t now = ctx.nowSeconds();

  // Missing gives 5, 0 gives 1 and 500 gives 20.
  std::int64_t topCount =
      std::clamp<std::int64_t>(wholeSetting(settings, "topCount", 5), 1, kMaxTopRows);
  boost::json::array top;
  for (const DonorTotal& d : ctx.storage.topDonors(user->id, topStart(settings, now), topCount))
    top.push_back({{"name", d.donator}, {"amount", amountJson(d.amount)}});

  boost::json::array latest;
  // The empty search text filters nothing out.
  for (const HistoryRow& r : ctx.storage.history(user->id, "", 0, kLatestRows))
    latest.push_back({{"name", r.donator}, {"amount", amountJson(r.amount)}});

  // Without a goalStart the sum runs from second 0.
  double goalSum = ctx.storage.historySum(user->id, wholeSetting(settings, "goalStart", 0));
  // The key alone opens this answer, so the settings go through overlaySettings, as in overlay(),
  // and not out as stored.
  return ok({{"settings", overlaySettings(settings)},
             {"top", top},
             {"goal", {{"sum", amountJson(goalSum)}}},
             {"latest", latest},
             {"queue", queueList(ctx, user->id)}});
}

}  // namespace sorabel::server::api
