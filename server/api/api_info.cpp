// Reads that need no account (app.php, data.php, one gallery template) and the account's
// gallery list and bug reports.
#include "base/json.h"
#include "base/unicode.h"
#include "server/account/catalog.h"
#include "server/account/media_types.h"
#include "server/account/picture_size.h"
#include "server/api/api.h"
#include "server/api/template_file.h"

namespace sorabel::server::api {
namespace {

constexpr std::size_t kMaxTitle = 150;
constexpr std::size_t kMaxText = 10000;
constexpr std::size_t kMaxInfo = 1000;
// Per account: reports filed in a day, and what its stored reports may hold until the
// administrator prunes them.
constexpr std::int64_t kReportsPerDay = 10;
constexpr std::int64_t kStoredReports = 30;
constexpr std::int64_t kStoredReportBytes = 32 * 1024 * 1024;
constexpr std::string_view kReportQuota = "Batas laporan tercapai, coba lagi besok";

Response arrayAnswer(std::string text) {
  Response r;
  r.contentType = "application/json; charset=utf-8";
  r.body = std::move(text);
  r.setHeader("Cache-Control", "no-cache");
  return r;
}

// A screenshot larger than any screen a streamer has: 16384 pixels a side (four 4K screens in
// a row), 64 Mi pixels in all.
constexpr std::uint32_t kMaxScreenshotSide = 16384;
constexpr std::uint64_t kMaxScreenshotPixels = 64ULL << 20;

// Why a screenshot as the page sends it ("" or a data URL of a JPEG, PNG or WebP image) is
// refused; "" when it is taken. Its header must declare a sane size, so that the bytes are
// a picture of that type and not only its first few bytes.
std::string_view screenshotProblem(const std::string& dataUrl, std::string& mime,
                                   std::string& bytes) {
  constexpr std::string_view kInvalid = "Screenshot tidak valid";
  if (dataUrl.empty())
    return {};
  constexpr std::string_view prefix = "data:";
  constexpr std::string_view marker = ";base64,";
  auto comma = dataUrl.find(marker);
  if (dataUrl.rfind(prefix, 0) != 0 || comma == std::string::npos)
    return kInvalid;
  auto type = acceptedMime("bg", dataUrl.substr(prefix.size(), comma - prefix.size()));
  if (!type || *type == "image/gif")
    return kInvalid;
  if (!decodeBase64(std::string_view(dataUrl).substr(comma + marker.size()), bytes))
    return kInvalid;
  mime = *type;
  auto size = magicMatches(mime, bytes) ? pictureSize(mime, bytes) : std::nullopt;
  if (!size)
    return kInvalid;
  if (size->width > kMaxScreenshotSide || size->height > kMaxScreenshotSide ||
      std::uint64_t{size->width} * size->height > kMaxScreenshotPixels)
    return "Resolusi screenshot terlalu besar";
  return {};
}

// The stored template file (compact JSON the admin command wrote, without "ok") as the answer,
// {…file, "ok":true}, spliced in without parsing: a template may be tens of megabytes.
std::string templateAnswer(std::string stored) {
  if (stored.size() < 2 || stored.front() != '{' || stored.back() != '}') {
    boost::json::object file = settingsObject(stored);  // not ours: read it the long way
    file["ok"] = true;
    return json::write(file);
  }
  stored.pop_back();
  stored += stored.size() == 1 ? "\"ok\":true}" : ",\"ok\":true}";
  return stored;
}

}  // namespace

Response app(ApiContext& ctx, const Request& req) {
  return jsonTextAnswer(200, ctx.config.appInfo.forVersion(req.param("v")));
}

Response health(ApiContext& ctx, const Request&) {
  try {
    ctx.storage.ping();
  } catch (const StorageError&) {
    return fail(503, "Penyimpanan data tidak terjangkau");
  }
  if (ctx.liveConnected && !ctx.liveConnected())
    return fail(503, "Kiriman dari instans lain tidak sampai");
  return ok();
}

Response data(ApiContext&, const Request& req) {
  std::string_view f = req.param("f");
  // The lists never change while the service runs: each is written once, on first use.
  if (f == "themes") {
    static const std::string themes = json::write(themeList());
    return arrayAnswer(themes);
  }
  if (f == "widget-styles") {
    static const std::string styles = json::write(widgetStyles());
    return arrayAnswer(styles);
  }
  if (f == "templates") {
    static const std::string templates = json::write(builtinTemplates());
    return arrayAnswer(templates);
  }
  return fail(404, "Data tidak ditemukan");
}

Response templates(ApiContext& ctx, const Request& req) {
  if (!req.param("id").empty()) {
    auto id = idText(req.param("id"));
    auto body = id ? ctx.storage.templateBody(*id) : std::nullopt;
    if (!body)
      return fail(404, "Template tidak ditemukan");
    return jsonTextAnswer(200, templateAnswer(std::move(*body)));
  }
  auto a = authenticate(ctx, req);
  if (!a)
    return fail(401, errors::kSession);
  boost::json::array list;
  for (const TemplateInfo& t : ctx.storage.templates()) {
    list.push_back({{"id", t.id}, {"name", t.name}, {"theme", t.theme}, {"by", t.by}});
  }
  return ok({{"templates", list}});
}

Response report(ApiContext& ctx, const Request& req, const Authed& a) {
  auto body = jsonBody(req);
  if (!body)
    return fail(400, errors::kBadJson);
  Report r;
  r.userId = a.user.id;
  r.t = ctx.nowSeconds();
  r.judul = std::string(unicode::trim(textMember(*body, "judul")));
  r.isi = std::string(unicode::trim(textMember(*body, "isi")));
  r.info = textMember(*body, "info");
  if (r.judul.empty() || r.isi.empty())
    return fail(400, "Isi judul dan penjelasan dulu");
  if (unicode::scalarCount(r.judul) > kMaxTitle)
    return fail(400, "Judul maksimal 150 karakter");
  if (unicode::scalarCount(r.isi) > kMaxText)
    return fail(400, "Penjelasan terlalu panjang");
  if (unicode::scalarCount(r.info) > kMaxInfo)
    r.info = unicode::prefixScalars(r.info, kMaxInfo);
  if (auto problem = screenshotProblem(textMember(*body, "gambar"), r.imageMime, r.image);
      !problem.empty())
    return fail(400, problem);
  if (ctx.diskNearlyFull())
    return fail(507, errors::kDiskFull);
  ReportUsage used = ctx.storage.reportUsage(a.user.id, r.t - 24 * 3600);
  if (used.filedSince >= kReportsPerDay || used.stored >= kStoredReports ||
      used.storedBytes + static_cast<std::int64_t>(r.image.size()) > kStoredReportBytes) {
    return fail(429, kReportQuota);
  }
  ctx.storage.addReport(r);
  return ok();
}

}  // namespace sorabel::server::api
