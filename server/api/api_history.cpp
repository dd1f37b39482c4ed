// The permanent donation history: pages of 50, search, the four sums, and the two deletes.
#include "base/json.h"
#include "base/unicode.h"
#include "server/account/local_time.h"
#include "server/api/api.h"

namespace sorabel::server::api {
namespace {

constexpr std::int64_t kPerPage = 50;
constexpr std::size_t kMaxSearchScalars = 100;

boost::json::value mediaValue(const std::string& text) {
  auto v = json::parse(text);
  return v ? *v : boost::json::value(false);
}

Response page(ApiContext& ctx, const User& user, const Request& req) {
  std::int64_t p = idText(req.param("p")).value_or(1);
  if (p < 1)
    p = 1;
  std::string needle =
      unicode::toLower(unicode::prefixScalars(unicode::trim(req.param("q")), kMaxSearchScalars));
  if (!unicode::isValid(needle))
    return fail(400, errors::kBadJson);

  // Sums cover the whole history, whatever the search.
  PeriodStarts starts = periodStarts(ctx.nowSeconds());
  HistorySums sums = ctx.storage.historySums(user.id, starts.day, starts.week, starts.month);
  boost::json::object sum{
      {"hari", amountJson(sums.day)},
      {"minggu", amountJson(sums.week)},
      {"bulan", amountJson(sums.month)},
      {"semua", amountJson(sums.all)},
  };
  boost::json::array rows;
  // Far pages past the end are simply empty; the offset cannot overflow.
  std::int64_t offset = p > (INT64_MAX / kPerPage) ? INT64_MAX : (p - 1) * kPerPage;
  for (const HistoryRow& r : ctx.storage.history(user.id, needle, offset, kPerPage)) {
    rows.push_back({{"id", r.id},
                    {"t", r.t},
                    {"donator", r.donator},
                    {"amount", amountJson(r.amount)},
                    {"message", r.message},
                    {"media", mediaValue(r.mediaJson)}});
  }
  return ok({{"count", ctx.storage.historyCount(user.id, needle)},
             {"per", kPerPage},
             {"sum", sum},
             {"rows", rows}});
}

}  // namespace

Response history(ApiContext& ctx, const Request& req, const Authed& a) {
  if (req.method == "GET")
    return page(ctx, a.user, req);

  auto body = jsonBody(req);
  if (!body)
    return fail(400, errors::kBadJson);
  std::string act = textMember(*body, "act");
  if (act == "kosongkan") {
    ctx.storage.clearHistory(a.user.id);
    return ok();
  }
  if (act == "hapus") {
    auto id = idMember(*body, "id");
    if (!id || !ctx.storage.deleteDonation(a.user.id, *id)) {
      return fail(404, "Riwayat tidak ditemukan");
    }
    return ok();
  }
  return fail(400, errors::kUnknownAction);
}

}  // namespace sorabel::server::api
