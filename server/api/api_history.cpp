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

// A row's key as the answer's `next` gives it: "<t>:<id>".
std::string keyText(const HistoryRow& r) {
  return std::to_string(r.t) + ":" + std::to_string(r.id);
}

std::optional<HistoryKey> parseKey(std::string_view s) {
  auto colon = s.find(':');
  if (colon == std::string_view::npos)
    return std::nullopt;
  auto t = idText(s.substr(0, colon));
  auto id = idText(s.substr(colon + 1));
  if (!t || !id)
    return std::nullopt;
  return HistoryKey{*t, *id};
}

// One page of rows: by page number (`p`, the pager's), or, with `after` (a `next` of an
// earlier answer), the rows after that one, so a reader walking the whole history sees each
// row once even while donations arrive or are deleted.
Response page(ApiContext& ctx, const User& user, const Request& req) {
  std::int64_t p = idText(req.param("p")).value_or(1);
  if (p < 1)
    p = 1;
  std::optional<HistoryKey> after;
  if (!req.param("after").empty()) {
    after = parseKey(req.param("after"));
    if (!after)
      return fail(400, errors::kBadJson);
  }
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
  std::vector<HistoryRow> found;
  if (after) {
    found = ctx.storage.historyAfter(user.id, needle, after, kPerPage);
  } else {
    // Far pages past the end are simply empty; the offset cannot overflow.
    std::int64_t offset = p > (INT64_MAX / kPerPage) ? INT64_MAX : (p - 1) * kPerPage;
    found = ctx.storage.history(user.id, needle, offset, kPerPage);
  }
  // A full page may have more after it; a shorter one is the end.
  std::string next =
      static_cast<std::int64_t>(found.size()) == kPerPage ? keyText(found.back()) : std::string();
  boost::json::array rows;
  for (const HistoryRow& r : found) {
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
             {"rows", rows},
             {"next", next}});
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
