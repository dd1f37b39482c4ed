// What every endpoint works with, and the helpers they share: JSON answers in the
// {"ok":…, "error":…} shape, body parsing, and the bearer-token check.
//
// Thread safety: endpoints run on the work pool, several at once; everything reachable from
// ApiContext is thread-safe.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "server/api/app_info.h"
#include "server/api/rate_limiter.h"
#include "server/http/http_types.h"
#include "server/live/sse_hub.h"
#include "server/store/storage.h"
#include "server/util/disk_reserve.h"

namespace sorabel::server {

struct ServiceConfig {
  std::string publicUrl;                              // without a trailing "/"
  std::set<std::string, std::less<>> allowedOrigins;  // CORS; the app's origin included
  AppInfoAnswers appInfo;
  // A pushed donation older than this (by the app's count) is stored, not played.
  std::int64_t lateAfterMs = 120'000;
};

struct ApiContext {
  Storage& storage;
  SseHub& hub;
  RateLimiter& authLimiter;
  const ServiceConfig& config;
  std::function<std::int64_t()> nowMs;  // Unix milliseconds
  // With several instances: whether the live events of the others are coming in (null when
  // there are no others to hear).
  std::function<bool()> liveConnected = nullptr;
  // Uploads per account (each may be 8 MB); null: no limit.
  RateLimiter* uploadLimiter = nullptr;
  // Room held back on the data folder's disk; null when the store is not on a local disk.
  DiskReserve* disk = nullptr;

  // Whether writes that only add data (uploads, bug reports) must wait for free space.
  bool diskNearlyFull() const { return disk && !disk->held(); }

  std::int64_t nowSeconds() const { return nowMs() / 1000; }
};

// Texts shown to the streamer as they come.
namespace errors {
inline constexpr std::string_view kSession = "Sesi habis, silakan masuk lagi";
inline constexpr std::string_view kBadJson = "Data yang dikirim tidak valid";
inline constexpr std::string_view kMethod = "Metode permintaan tidak didukung";
inline constexpr std::string_view kNotFound = "Alamat tidak ditemukan";
inline constexpr std::string_view kTooLarge = "Data yang dikirim terlalu besar";
inline constexpr std::string_view kFileTooLarge = "Ukuran file maksimal 8 MB";
inline constexpr std::string_view kTooMany = "Terlalu banyak percobaan, coba lagi sebentar lagi";
inline constexpr std::string_view kServer = "Terjadi kesalahan di server, coba lagi nanti";
inline constexpr std::string_view kUnknownAction = "Aksi tidak dikenal";
inline constexpr std::string_view kTooManyUploads =
    "Terlalu sering mengunggah, coba lagi sebentar lagi";
inline constexpr std::string_view kDiskFull = "Penyimpanan server penuh, hubungi admin";
inline constexpr std::string_view kBusy = "Server sedang sibuk, coba lagi sebentar lagi";
inline constexpr std::string_view kUnsupportedCoding = "Pengodean data tidak didukung";
}  // namespace errors

Response jsonAnswer(int status, const boost::json::object& body);
// The same answer for a body that is JSON text already.
Response jsonTextAnswer(int status, std::string body);
// {"ok":true, …extra}
Response ok(boost::json::object extra = {});
// {"ok":false,"error":text}
Response fail(int status, std::string_view text);

// The body as a JSON object; nullopt for anything else (invalid JSON, too deep, not an object).
std::optional<boost::json::object> jsonBody(const Request& req);

// The string member `key`, "" when missing or not a string.
std::string textMember(const boost::json::object& o, std::string_view key);
// A whole number from a number or a numeric string; nullopt otherwise.
std::optional<std::int64_t> idMember(const boost::json::object& o, std::string_view key);
std::optional<std::int64_t> idText(std::string_view s);

// A token ends after this long without use (each use moves its end).
inline constexpr std::int64_t kTokenLifetimeSeconds = 90LL * 24 * 3600;

struct Authed {
  User user;
  std::string tokenHash;
};
// The signed-in user of the request's bearer token; nullopt for a missing, unknown or expired
// token (answer 401 with errors::kSession).
std::optional<Authed> authenticate(ApiContext& ctx, const Request& req);

// authenticate() with reads only, for a network thread: kNeedsWrite when the token is good but
// its end is due to move (the request then goes to the work pool and authenticate()).
enum class ReadOnlyAuth { kSignedIn, kRefused, kNeedsWrite };
ReadOnlyAuth authenticateReading(ApiContext& ctx, const Request& req, std::optional<Authed>& out);

// An amount for an answer: whole rupiah as an integer (never "25000.0"), else the double.
boost::json::value amountJson(double amount);

// The stored settings record as an object (an empty object if it cannot be read).
boost::json::object settingsObject(const std::string& json);

// The part of a settings record the OBS pages read, for whoever holds the overlay key.
boost::json::object overlaySettings(const boost::json::object& settings);

// Tells the account's open pages that its settings changed (the overlay's part of them).
void publishSettings(ApiContext& ctx, const User& user, const std::string& settingsJson);

}  // namespace sorabel::server
