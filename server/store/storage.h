// The account service's storage: accounts, tokens, settings, uploaded files, donation history,
// the play-together queue, gallery templates and bug reports.
//
// Contract: every call is one atomic unit (a transaction where it writes several rows) and is
// safe to call from any thread; implementations serialise or pool their connections. Failures
// of the database itself throw StorageError; "not found" is an empty optional or false, never
// an exception. Text is UTF-8; JSON columns hold compact JSON text.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sorabel::server {

struct StorageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A write failed because the disk is full; nothing of it was kept. Making room and trying
// once more may succeed.
struct StorageFull : StorageError {
  using StorageError::StorageError;
};

struct User {
  std::int64_t id = 0;
  std::string name;
  std::string email;  // lower-cased
  std::string passwordHash;
  std::string overlayKey;
};

struct NewUser {
  std::string name;
  std::string email;
  std::string passwordHash;
  std::string overlayKey;
  std::string settingsJson;
  std::int64_t createdAt = 0;
};

struct StoredFile {
  std::string mime;
  std::string bytes;
};

struct Donation {
  std::int64_t t = 0;  // Unix seconds
  std::string donator;
  double amount = 0;
  std::string message;
  std::string mediaJson;   // the pushed `media` value as JSON text
  std::string searchText;  // lower-cased name and message, for search
  std::string pushId;      // the app's id for the donation; "" when it sent none
};

struct HistoryRow {
  std::int64_t id = 0;
  std::int64_t t = 0;
  std::string donator;
  double amount = 0;
  std::string message;
  std::string mediaJson;
};

// A row's place in the history's order (time, then id, newest first): a keyed read goes on
// from here, so rows added or removed meanwhile neither repeat nor slip through.
struct HistoryKey {
  std::int64_t t = 0;
  std::int64_t id = 0;
};
// Comes before every row: where a keyed read without a key starts.
inline constexpr HistoryKey kBeforeNewest{INT64_MAX, INT64_MAX};

// One donor of the top list: every real donation under exactly this name, summed.
struct DonorTotal {
  std::string donator;
  double amount = 0;
};

// The history's sums: since each period's start, and over everything.
struct HistorySums {
  double day = 0;
  double week = 0;
  double month = 0;
  double all = 0;
};

struct QueueEntry {
  std::int64_t id = 0;
  std::string name;
  double amount = 0;
  std::string msg;
};

struct TemplateInfo {
  std::int64_t id = 0;
  std::string name;
  std::string theme;
  std::string by;
};

struct Report {
  std::int64_t id = 0;
  std::int64_t userId = 0;
  std::string userEmail;
  std::int64_t t = 0;
  std::string judul;
  std::string isi;
  std::string info;
  std::string imageMime;  // "" when no screenshot
  std::string image;      // empty in lists; reportImage() gives the bytes
  std::int64_t imageSize = 0;
};

// What one account's bug reports take: for the per-account quota.
struct ReportUsage {
  std::int64_t filedSince = 0;   // reports filed at or after the asked time
  std::int64_t stored = 0;       // reports the account has stored
  std::int64_t storedBytes = 0;  // their screenshots' bytes
};

// A token's owner, with the account, and when it ends (Unix seconds).
struct TokenInfo {
  std::int64_t userId = 0;
  std::int64_t expiresAt = 0;
  User user;
};

// Rewrites a settings record (JSON text in, JSON text out) inside the storage's transaction.
using SettingsEdit = std::function<std::string(const std::string& current)>;

inline constexpr std::int64_t kTokenRenewStep = 24 * 3600;

// While it lives, the reads of the thread that made it share one read transaction.
class ReadHold {
 public:
  virtual ~ReadHold() = default;
};

class Storage {
 public:
  virtual ~Storage() = default;

  // A trivial round trip to the database; throws StorageError when it cannot be reached.
  virtual void ping() = 0;
  // True when reads are answered from memory-near local connections that never wait for a
  // writer (SQLite in WAL mode), so that a network thread may make them itself instead of
  // handing the request to the work pool. Writes always block.
  virtual bool fastReads() const { return false; }
  // Lets the reads this thread makes until the hold ends share one read transaction: one
  // snapshot, and one round of file locks instead of one per statement. nullptr where that
  // gains nothing (or a hold of this thread is open already). Only for reads: a write on this
  // thread while the hold lives is a programming error.
  virtual std::unique_ptr<ReadHold> holdReads() { return nullptr; }

  // Accounts. createUser gives nullopt when the e-mail is taken.
  virtual std::optional<std::int64_t> createUser(const NewUser& user) = 0;
  virtual std::optional<User> userByEmail(std::string_view email) = 0;
  virtual std::optional<User> userById(std::int64_t id) = 0;
  virtual std::optional<User> userByOverlayKey(std::string_view key) = 0;
  virtual void setPasswordHash(std::int64_t userId, std::string_view hash) = 0;
  // Replaces the account's overlay key; false when another account holds `key` (pick
  // another) or the account is unknown. The old key finds nothing from then on.
  virtual bool setOverlayKey(std::int64_t userId, std::string_view key) = 0;

  // Tokens, stored only as their hash.
  virtual void addToken(std::int64_t userId, std::string_view tokenHash, std::int64_t createdAt,
                        std::int64_t expiresAt) = 0;
  // The owner of a token unexpired at `now`. Its expiry then moves to `renewUntil`, so a token
  // in use does not run out; the write is skipped while the expiry is within
  // kTokenRenewStep (a day) of it.
  virtual std::optional<std::int64_t> tokenOwner(std::string_view tokenHash, std::int64_t now,
                                                 std::int64_t renewUntil) = 0;
  // The same look-up without any write, in one read with the owner's account: the token
  // unexpired at `now`, and its end.
  virtual std::optional<TokenInfo> findToken(std::string_view tokenHash, std::int64_t now) = 0;
  virtual void removeToken(std::string_view tokenHash) = 0;
  // Ends every token of the user except `keepHash`.
  virtual void removeOtherTokens(std::int64_t userId, std::string_view keepHash) = 0;

  // Settings, as a JSON object text.
  virtual std::string settings(std::int64_t userId) = 0;
  // Applies `edit` to the stored record atomically and returns the new record.
  virtual std::string updateSettings(std::int64_t userId, const SettingsEdit& edit) = 0;

  // Uploaded files: one per kind; stored together with the settings edit that announces it.
  virtual std::string putFile(std::int64_t userId, std::string_view kind, const StoredFile& file,
                              const SettingsEdit& edit) = 0;
  virtual std::string removeFile(std::int64_t userId, std::string_view kind,
                                 const SettingsEdit& edit) = 0;
  virtual std::optional<StoredFile> file(std::int64_t userId, std::string_view kind) = 0;

  // Donation history. A queue entry, when given, is added in the same transaction. Returns
  // the new row's id, or 0 when the account already holds a donation with the same non-empty
  // pushId (a push the app sent again): then nothing is added, the queue entry neither.
  virtual std::int64_t addDonation(std::int64_t userId, const Donation& d,
                                   const std::optional<QueueEntry>& queueEntry,
                                   std::size_t queueCapacity) = 0;
  // Rows newest first whose searchText contains `needle` (all when empty).
  virtual std::vector<HistoryRow> history(std::int64_t userId, std::string_view needle,
                                          std::int64_t offset, std::int64_t limit) = 0;
  // The same rows by key: those after `after` in the history's order (from the newest when
  // none), at most `limit`.
  virtual std::vector<HistoryRow> historyAfter(std::int64_t userId, std::string_view needle,
                                               const std::optional<HistoryKey>& after,
                                               std::int64_t limit) = 0;
  virtual std::int64_t historyCount(std::int64_t userId, std::string_view needle) = 0;
  // Sums of the amounts of donations at or after each start, and of all of them. Kept up to
  // date as donations come and go, so a page does not scan the whole history.
  virtual double historySum(std::int64_t userId, std::int64_t since) = 0;
  virtual HistorySums historySums(std::int64_t userId, std::int64_t daySince,
                                  std::int64_t weekSince, std::int64_t monthSince) = 0;
  // The `limit` donors with the largest sums of donations at or after `since`, largest first;
  // names are compared exactly, ties go to the donor who reached the sum first.
  virtual std::vector<DonorTotal> topDonors(std::int64_t userId, std::int64_t since,
                                            std::int64_t limit) = 0;
  virtual bool deleteDonation(std::int64_t userId, std::int64_t id) = 0;
  virtual void clearHistory(std::int64_t userId) = 0;

  // The play-together queue, in play order.
  virtual std::vector<QueueEntry> queue(std::int64_t userId) = 0;
  // False when the queue already holds `capacity` entries.
  virtual bool queueAdd(std::int64_t userId, const QueueEntry& e, std::size_t capacity) = 0;
  virtual bool queueRemove(std::int64_t userId, std::int64_t id) = 0;
  // Swaps the entry with its neighbour (up: towards the front). False when the id is unknown;
  // true and no change at the edge.
  virtual bool queueMove(std::int64_t userId, std::int64_t id, bool up) = 0;
  virtual void queueClear(std::int64_t userId) = 0;

  // Gallery templates published by the administrators; `body` is the template file's JSON.
  virtual std::int64_t addTemplate(const TemplateInfo& info, std::string_view body,
                                   std::int64_t createdAt) = 0;
  virtual std::vector<TemplateInfo> templates() = 0;
  virtual std::optional<std::string> templateBody(std::int64_t id) = 0;
  virtual bool removeTemplate(std::int64_t id) = 0;

  // Bug reports. reports() lists them oldest first without their screenshot bytes (imageSize
  // tells the size), so a long list never holds every image in memory.
  virtual std::int64_t addReport(const Report& r) = 0;
  virtual std::vector<Report> reports() = 0;
  // One report's screenshot; nullopt when the report is unknown or has none.
  virtual std::optional<StoredFile> reportImage(std::int64_t id) = 0;
  virtual bool removeReport(std::int64_t id) = 0;
  // Removes every report filed before `before` (Unix seconds); returns how many went.
  virtual std::int64_t pruneReports(std::int64_t before) = 0;
  virtual ReportUsage reportUsage(std::int64_t userId, std::int64_t since) = 0;
};

}  // namespace sorabel::server
