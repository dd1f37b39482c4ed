#include "server/store/sqlite_storage.h"

#include <sqlite3.h>

#include "server/store/history_buckets.h"
#include "server/store/sqlite_readers.h"
#include "server/store/sqlite_statement.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

namespace sorabel::server {
namespace {

using sqlite::fail;
using sqlite::Query;
using sqlite::ReadConnections;
using sqlite::StatementCache;

// Reads columns by position, so a query handed in must select id, t, donator, amount, message,
// media in that order. history() and historyAfter() both do.
std::vector<HistoryRow> historyRows(Query& q) {
  std::vector<HistoryRow> rows;
  while (q.step())
    rows.push_back({q.integer(0), q.integer(1), q.text(2), q.real(3), q.text(4), q.text(5)});
  return rows;
}

// Each migration moves the schema one version up; never edit one that has shipped.
// The SQL is kept to what PostgreSQL also understands, apart from BLOB (BYTEA there) and
// INTEGER PRIMARY KEY (an identity column there).
const char* const kMigrations[] = {
    R"sql(
CREATE TABLE users (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  email TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  overlay_key TEXT NOT NULL UNIQUE,
  settings TEXT NOT NULL,
  created_at BIGINT NOT NULL
);
CREATE TABLE tokens (
  token_hash TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_at BIGINT NOT NULL,
  expires_at BIGINT NOT NULL
);
CREATE INDEX tokens_user ON tokens(user_id);
CREATE TABLE files (
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  mime TEXT NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY (user_id, kind)
);
CREATE TABLE donations (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  t BIGINT NOT NULL,
  donator TEXT NOT NULL,
  amount DOUBLE PRECISION NOT NULL,
  message TEXT NOT NULL,
  media TEXT NOT NULL,
  search_text TEXT NOT NULL
);
CREATE INDEX donations_user_t ON donations(user_id, t);
CREATE TABLE queue_entries (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  position BIGINT NOT NULL,
  name TEXT NOT NULL,
  amount DOUBLE PRECISION NOT NULL,
  msg TEXT NOT NULL
);
CREATE INDEX queue_user_position ON queue_entries(user_id, position);
CREATE TABLE templates (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  theme TEXT NOT NULL,
  by_name TEXT NOT NULL,
  body TEXT NOT NULL,
  created_at BIGINT NOT NULL
);
CREATE TABLE reports (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  t BIGINT NOT NULL,
  judul TEXT NOT NULL,
  isi TEXT NOT NULL,
  info TEXT NOT NULL,
  image_mime TEXT NOT NULL,
  image BLOB NOT NULL
);
)sql",
    // The history's sums, kept as donations come and go (see history_buckets.h).
    R"sql(
CREATE TABLE donation_buckets (
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  bucket BIGINT NOT NULL,
  amount DOUBLE PRECISION NOT NULL,
  PRIMARY KEY (user_id, bucket)
);
CREATE TABLE donation_totals (
  user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  amount DOUBLE PRECISION NOT NULL,
  n BIGINT NOT NULL
);
INSERT INTO donation_buckets (user_id, bucket, amount)
  SELECT user_id, t / 900, SUM(amount) FROM donations GROUP BY user_id, t / 900;
INSERT INTO donation_totals (user_id, amount, n)
  SELECT user_id, SUM(amount), COUNT(*) FROM donations GROUP BY user_id;
)sql",
    // The app's own id of a donation, so that a push it sends again is stored once. Rows from
    // before have none; NULLs never collide.
    R"sql(
ALTER TABLE donations ADD COLUMN push_id TEXT;
CREATE UNIQUE INDEX donations_push_id ON donations(user_id, push_id);
)sql",
};

// Follows from the array's length: with three entries the version is 3, and appending a fourth
// makes migrate() run that one step on a database at version 3.
constexpr int kSchemaVersion = static_cast<int>(std::size(kMigrations));

// Methods that write follow one pattern: lock, then Transaction if needed, then queries. Locals
// are destroyed in reverse, so a statement is let go first, an unfinished transaction is rolled
// back next, and the mutex is released last. Keep that declaration order in new methods.
class SqliteStorage final : public Storage {
 public:
  // readers_ is constructed before this body runs, thus before the writer has opened or migrated
  // the file. When the body throws, the destructor does not run, so both failure paths below close
  // db_ themselves.
  explicit SqliteStorage(const std::string& path) : readers_(path) {
    int rc = sqlite3_open_v2(path.c_str(), &db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
      // The message is built before the close because it reads the error text and the system's
      // error number from the handle. db_ can be null when SQLite had no memory for a handle;
      // sqlite3_close accepts null.
      std::string msg = openProblem(path, db_ ? sqlite3_errmsg(db_) : "out of memory");
      sqlite3_close(db_);
      throw StorageError(msg);
    }
    sqlite3_busy_timeout(db_, 5000);
    try {
      execScript("PRAGMA journal_mode=WAL");
      // FULL: a donation acknowledged to the host survives a power cut, not only a crash.
      execScript("PRAGMA synchronous=FULL");
      // SQLite keeps this switch per connection, and the ON DELETE CASCADE clauses of the schema
      // depend on it. It has no effect inside a transaction, so it has to come before migrate()
      // opens one.
      execScript("PRAGMA foreign_keys=ON");
      migrate();
    } catch (const StorageError& e) {
      std::string msg = openProblem(path, e.what());
      // Cached statements must be gone before the close: sqlite3_close refuses with SQLITE_BUSY
      // and leaves the connection open while prepared statements remain. The destructor keeps the
      // same order.
      statements_.clear();
      sqlite3_close(db_);
      throw StorageError(msg);
    }
  }

  ~SqliteStorage() override {
    statements_.clear();
    sqlite3_close(db_);
  }

  void ping() override {
    std::lock_guard lock(mutex_);
    auto q = query("SELECT 1");
    q.step();
  }

  std::optional<std::int64_t> createUser(const NewUser& u) override {
    std::lock_guard lock(mutex_);
    auto q = query(
        "INSERT INTO users (name, email, password_hash, overlay_key, settings, created_at) "
        "VALUES (?, ?, ?, ?, ?, ?) RETURNING id");
    q.bind(u.name)
        .bind(u.email)
        .bind(u.passwordHash)
        .bind(u.overlayKey)
        .bind(u.settingsJson)
        .bind(u.createdAt);
    try {
      if (!q.step())
        return std::nullopt;
    } catch (const StorageError&) {
      // The extended code tells a clash on a UNIQUE column, which is an ordinary answer here, from
      // other constraint and database failures, which are rethrown. It belongs to the connection's
      // latest call, so it must be read before anything else uses db_ and while the mutex is held.
      if (sqlite3_extended_errcode(db_) == SQLITE_CONSTRAINT_UNIQUE)
        return std::nullopt;
      throw;
    }
    return q.integer(0);
  }

  std::optional<User> userByEmail(std::string_view email) override {
    return userWhere(
        "SELECT id, name, email, password_hash, overlay_key FROM users WHERE email = ?", email);
  }
  std::optional<User> userByOverlayKey(std::string_view key) override {
    return userWhere(
        "SELECT id, name, email, password_hash, overlay_key FROM users WHERE overlay_key = ?", key);
  }
  std::optional<User> userById(std::int64_t id) override {
    auto& reader = readers_.mine();
    auto q =
        reader.query("SELECT id, name, email, password_hash, overlay_key FROM users WHERE id = ?");
    q.bind(id);
    return readUser(q);
  }

  void setPasswordHash(std::int64_t userId, std::string_view hash) override {
    std::lock_guard lock(mutex_);
    auto q = query("UPDATE users SET password_hash = ? WHERE id = ?");
    q.bind(hash).bind(userId).exec();
  }

  bool setOverlayKey(std::int64_t userId, std::string_view key) override {
    std::lock_guard lock(mutex_);
    auto q = query("UPDATE users SET overlay_key = ? WHERE id = ?");
    // A result other than SQLITE_DONE is taken as the UNIQUE clash on overlay_key. An unknown user
    // is a different case: the UPDATE succeeds but matches no row, which the change count below
    // reveals.
    if (q.bind(key).bind(userId).exec() != SQLITE_DONE)
      return false;  // the key is taken
    return sqlite3_changes(db_) > 0;
  }

  void addToken(std::int64_t userId, std::string_view tokenHash, std::int64_t createdAt,
                std::int64_t expiresAt) override {
    std::lock_guard lock(mutex_);
    // Clean-up and insert stand or fall together: the throw on a collision leaves tx uncommitted,
    // so the expired tokens deleted just before come back with the rollback.
    Transaction tx(*this);
    // Expired tokens of this user go when a new one is made, so the table does not grow.
    query("DELETE FROM tokens WHERE user_id = ? AND expires_at <= ?")
        .bind(userId)
        .bind(createdAt)
        .exec();
    auto q = query(
        "INSERT INTO tokens (token_hash, user_id, created_at, expires_at) VALUES (?, ?, ?, ?)");
    q.bind(tokenHash).bind(userId).bind(createdAt).bind(expiresAt);
    if (q.exec() != SQLITE_DONE)
      throw StorageError("token collision");
    tx.commit();
  }

  bool fastReads() const override { return true; }
  std::unique_ptr<ReadHold> holdReads() override { return readers_.hold(); }

  std::optional<TokenInfo> findToken(std::string_view tokenHash, std::int64_t now) override {
    auto& reader = readers_.mine();
    // The comparison is strict: a token whose expires_at equals now has already ended, which
    // matches the <= in addToken's clean-up. Columns 0 to 4 are the account and column 5 is the
    // token's expiry.
    auto q = reader.query(
        "SELECT u.id, u.name, u.email, u.password_hash, u.overlay_key, t.expires_at "
        "FROM tokens t JOIN users u ON u.id = t.user_id "
        "WHERE t.token_hash = ? AND t.expires_at > ?");
    q.bind(tokenHash).bind(now);
    if (!q.step())
      return std::nullopt;
    return TokenInfo{q.integer(0), q.integer(5),
                     User{q.integer(0), q.text(1), q.text(2), q.text(3), q.text(4)}};
  }

  // Looks the token up on a reader and turns to the writer just when the expiry lags by more than
  // kTokenRenewStep, 86400 seconds. With renewUntil 1000000 the threshold is 913600: an expiry of
  // 920000 is left alone, one of 900000 is moved to 1000000.
  std::optional<std::int64_t> tokenOwner(std::string_view tokenHash, std::int64_t now,
                                         std::int64_t renewUntil) override {
    auto found = findToken(tokenHash, now);
    if (!found)
      return std::nullopt;
    // Most uses find the end far enough ahead and need the writer not at all.
    if (found->expiresAt < renewUntil - kTokenRenewStep) {
      std::lock_guard lock(mutex_);
      // The expiry is tested again in the WHERE because the look-up ran without the mutex. If
      // another thread renewed the token meanwhile, or removed it, this matches no row and changes
      // nothing.
      query("UPDATE tokens SET expires_at = ? WHERE token_hash = ? AND expires_at < ?")
          .bind(renewUntil)
          .bind(tokenHash)
          .bind(renewUntil - kTokenRenewStep)
          .exec();
    }
    return found->userId;
  }

  void removeToken(std::string_view tokenHash) override {
    std::lock_guard lock(mutex_);
    query("DELETE FROM tokens WHERE token_hash = ?").bind(tokenHash).exec();
  }

  void removeOtherTokens(std::int64_t userId, std::string_view keepHash) override {
    std::lock_guard lock(mutex_);
    query("DELETE FROM tokens WHERE user_id = ? AND token_hash <> ?")
        .bind(userId)
        .bind(keepHash)
        .exec();
  }

  std::string settings(std::int64_t userId) override {
    auto& reader = readers_.mine();
    return settingsOn(reader, userId);
  }

  // The read, the edit and the write share one immediate transaction, so no other writer can slip
  // a change in between and have it overwritten. `edit` runs with the mutex held: it must not call
  // a writing method of this storage, since the mutex is not recursive. If it throws, the
  // transaction rolls back.
  std::string updateSettings(std::int64_t userId, const SettingsEdit& edit) override {
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    std::string next = edit(settingsOn(*this, userId));
    writeSettingsLocked(userId, next);
    tx.commit();
    return next;
  }

  std::string putFile(std::int64_t userId, std::string_view kind, const StoredFile& file,
                      const SettingsEdit& edit) override {
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    // (user_id, kind) is the primary key, so the old file has to go before the new one can be
    // inserted. Should a later step throw, such as `edit`, the rollback brings the old file back
    // and the settings stay as they were.
    query("DELETE FROM files WHERE user_id = ? AND kind = ?").bind(userId).bind(kind).exec();
    query("INSERT INTO files (user_id, kind, mime, data) VALUES (?, ?, ?, ?)")
        .bind(userId)
        .bind(kind)
        .bind(file.mime)
        .bindBlob(file.bytes)
        .exec();
    std::string next = edit(settingsOn(*this, userId));
    writeSettingsLocked(userId, next);
    tx.commit();
    return next;
  }

  std::string removeFile(std::int64_t userId, std::string_view kind,
                         const SettingsEdit& edit) override {
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    query("DELETE FROM files WHERE user_id = ? AND kind = ?").bind(userId).bind(kind).exec();
    // The edit is applied whether or not a file was there to delete, so the settings are rewritten
    // even for a kind that had none.
    std::string next = edit(settingsOn(*this, userId));
    writeSettingsLocked(userId, next);
    tx.commit();
    return next;
  }

  std::optional<StoredFile> file(std::int64_t userId, std::string_view kind) override {
    auto& reader = readers_.mine();
    auto q = reader.query("SELECT mime, data FROM files WHERE user_id = ? AND kind = ?");
    q.bind(userId).bind(kind);
    if (!q.step())
      return std::nullopt;
    return StoredFile{q.text(0), q.blob(1)};
  }

  // Inserts the donation first and lets the outcome decide the rest: a repeated push ends before
  // the sums and the queue are touched. Otherwise bucket, total and queue entry follow in the same
  // transaction, so a failure in one of them takes the donation back too.
  std::int64_t addDonation(std::int64_t userId, const Donation& d,
                           const std::optional<QueueEntry>& queueEntry,
                           std::size_t queueCapacity) override {
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    std::int64_t id = 0;
    {  // the statement must be reset before the commit
      // NULLIF turns an empty pushId into NULL, and a unique index treats NULLs as distinct, so
      // donations without an id can be stored any number of times. On a repeated id DO NOTHING
      // yields no RETURNING row, and id stays 0; SQLite's automatically assigned ids in a new
      // table start at 1, so 0 is free to mean "not added".
      auto q = query(
          "INSERT INTO donations "
          "(user_id, t, donator, amount, message, media, search_text, push_id) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, NULLIF(?, '')) "
          "ON CONFLICT (user_id, push_id) DO NOTHING RETURNING id");
      q.bind(userId)
          .bind(d.t)
          .bind(d.donator)
          .bind(d.amount)
          .bind(d.message)
          .bind(d.mediaJson)
          .bind(d.searchText)
          .bind(d.pushId);
      if (q.step())
        id = q.integer(0);
    }
    if (id == 0) {
      tx.commit();  // already stored: nothing changed
      return 0;
    }
    // The first donation in a bucket creates its row, later ones add to it: amounts 5 and then 7
    // in one bucket leave 12. The total below works the same way and ends with amount 12 and n 2.
    query(
        "INSERT INTO donation_buckets (user_id, bucket, amount) VALUES (?, ?, ?) "
        "ON CONFLICT (user_id, bucket) DO UPDATE SET amount = amount + excluded.amount")
        .bind(userId)
        .bind(bucketOf(d.t))
        .bind(d.amount)
        .exec();
    query(
        "INSERT INTO donation_totals (user_id, amount, n) VALUES (?, ?, 1) "
        "ON CONFLICT (user_id) DO UPDATE SET amount = amount + excluded.amount, n = n + 1")
        .bind(userId)
        .bind(d.amount)
        .exec();
    // The result is not looked at: when the queue is full the entry is left out and the donation
    // is stored all the same.
    if (queueEntry)
      queueAddLocked(userId, *queueEntry, queueCapacity);
    tx.commit();
    return id;
  }

  std::vector<HistoryRow> history(std::int64_t userId, std::string_view needle, std::int64_t offset,
                                  std::int64_t limit) override {
    auto& reader = readers_.mine();
    // The doubled backslash is C++ spelling; SQLite receives a single one as the escape character
    // for the pattern from likePattern(). Ordering by id after t gives donations of the same
    // second a fixed order, so pages do not shuffle them. LIMIT precedes OFFSET, hence the order
    // of the binds.
    auto q = reader.query(
        "SELECT id, t, donator, amount, message, media FROM donations "
        "WHERE user_id = ? AND search_text LIKE ? ESCAPE '\\' "
        "ORDER BY t DESC, id DESC LIMIT ? OFFSET ?");
    q.bind(userId).bind(likePattern(needle)).bind(limit).bind(offset);
    return historyRows(q);
  }

  std::vector<HistoryRow> historyAfter(std::int64_t userId, std::string_view needle,
                                       const std::optional<HistoryKey>& after,
                                       std::int64_t limit) override {
    const HistoryKey from = after.value_or(kBeforeNewest);
    auto& reader = readers_.mine();
    // The pair is compared as a whole, t first and id on equal t, matching the ORDER BY. After the
    // key (100, 7) the rows (100, 6) and (99, 50) qualify, while (100, 7) itself and (100, 8) do
    // not. Changing the sort order means changing this comparison with it.
    auto q = reader.query(
        "SELECT id, t, donator, amount, message, media FROM donations "
        "WHERE user_id = ? AND search_text LIKE ? ESCAPE '\\' AND (t, id) < (?, ?) "
        "ORDER BY t DESC, id DESC LIMIT ?");
    q.bind(userId).bind(likePattern(needle)).bind(from.t).bind(from.id).bind(limit);
    return historyRows(q);
  }

  std::int64_t historyCount(std::int64_t userId, std::string_view needle) override {
    auto& reader = readers_.mine();
    // Without a search text the count is read from the maintained total instead of counting rows,
    // so n must be kept in step wherever donations are added or deleted. A user with no totals row
    // has no history and gets 0.
    if (needle.empty()) {
      auto q = reader.query("SELECT n FROM donation_totals WHERE user_id = ?");
      q.bind(userId);
      return q.step() ? q.integer(0) : 0;
    }
    auto q = reader.query(
        "SELECT COUNT(*) FROM donations WHERE user_id = ? AND search_text LIKE ? ESCAPE '\\'");
    q.bind(userId).bind(likePattern(needle));
    return q.step() ? q.integer(0) : 0;
  }

  double historySum(std::int64_t userId, std::int64_t since) override {
    auto& reader = readers_.mine();
    return sumSinceOn(reader, userId, since);
  }

  HistorySums historySums(std::int64_t userId, std::int64_t daySince, std::int64_t weekSince,
                          std::int64_t monthSince) override {
    auto& reader = readers_.mine();
    HistorySums sums;
    sums.day = sumSinceOn(reader, userId, daySince);
    sums.week = sumSinceOn(reader, userId, weekSince);
    sums.month = sumSinceOn(reader, userId, monthSince);
    auto q = reader.query("SELECT amount FROM donation_totals WHERE user_id = ?");
    q.bind(userId);
    sums.all = q.step() ? q.real(0) : 0;
    return sums;
  }

  std::vector<DonorTotal> topDonors(std::int64_t userId, std::int64_t since,
                                    std::int64_t limit) override {
    auto& reader = readers_.mine();
    // Buckets hold no names, so this sums the donation rows themselves. On equal totals the lower
    // MAX(id) wins: if one donor's last counted row is 5 and another's is 4, the second has
    // reached the sum earlier and comes first.
    auto q = reader.query(
        "SELECT donator, SUM(amount) AS total FROM donations WHERE user_id = ? AND t >= ? "
        "GROUP BY donator ORDER BY total DESC, MAX(id) ASC LIMIT ?");
    q.bind(userId).bind(since).bind(limit);
    std::vector<DonorTotal> rows;
    while (q.step())
      rows.push_back({q.text(0), q.real(1)});
    return rows;
  }

  // The order of the steps matters: the row goes first, then its bucket is summed from the
  // remaining rows, then the total from the buckets. RETURNING hands back the deleted row's time,
  // which finds the bucket. An unknown id, or one of another user, returns false with nothing
  // changed.
  bool deleteDonation(std::int64_t userId, std::int64_t id) override {
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    std::int64_t t = 0;
    {
      auto q = query("DELETE FROM donations WHERE user_id = ? AND id = ? RETURNING t");
      q.bind(userId).bind(id);
      if (!q.step())
        return false;
      t = q.integer(0);
    }
    // The bucket and the total are summed afresh rather than decremented, so deletes leave no
    // rounding residue behind.
    std::int64_t bucket = bucketOf(t);
    // Bucket b covers the times from b * 900 up to but not including (b + 1) * 900, so bucket 2 is
    // 1800 to 2699. The 900 must agree with bucketOf() and with the migration that first filled
    // the table. ?1 and ?2 are used repeatedly but bound once each. Emptying a bucket makes SUM
    // give NULL, which COALESCE turns into 0 for the NOT NULL column.
    query(
        "UPDATE donation_buckets SET amount = (SELECT COALESCE(SUM(amount), 0) FROM donations "
        "WHERE user_id = ?1 AND t >= ?2 * 900 AND t < (?2 + 1) * 900) "
        "WHERE user_id = ?1 AND bucket = ?2")
        .bind(userId)
        .bind(bucket)
        .exec();
    query(
        "UPDATE donation_totals SET n = n - 1, amount = (SELECT COALESCE(SUM(amount), 0) FROM "
        "donation_buckets WHERE user_id = ?1) WHERE user_id = ?1")
        .bind(userId)
        .exec();
    tx.commit();
    return true;
  }

  // The three tables are emptied together, since sums left behind would still be reported by
  // historyCount() and historySums(). The next donation creates its bucket and total rows anew.
  void clearHistory(std::int64_t userId) override {
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    query("DELETE FROM donations WHERE user_id = ?").bind(userId).exec();
    query("DELETE FROM donation_buckets WHERE user_id = ?").bind(userId).exec();
    query("DELETE FROM donation_totals WHERE user_id = ?").bind(userId).exec();
    tx.commit();
  }

  std::vector<QueueEntry> queue(std::int64_t userId) override {
    auto& reader = readers_.mine();
    auto q = reader.query(
        "SELECT id, name, amount, msg FROM queue_entries WHERE user_id = ? "
        "ORDER BY position, id");
    q.bind(userId);
    std::vector<QueueEntry> out;
    while (q.step())
      out.push_back({q.integer(0), q.text(1), q.real(2), q.text(3)});
    return out;
  }

  bool queueAdd(std::int64_t userId, const QueueEntry& e, std::size_t capacity) override {
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    bool added = queueAddLocked(userId, e, capacity);
    tx.commit();
    return added;
  }

  bool queueRemove(std::int64_t userId, std::int64_t id) override {
    std::lock_guard lock(mutex_);
    query("DELETE FROM queue_entries WHERE user_id = ? AND id = ?").bind(userId).bind(id).exec();
    // The change count belongs to the shared writer connection, so it must be read before the
    // mutex is released; another thread's write would replace it. Removing an entry leaves a gap
    // in the positions, which queue() and queueMove() tolerate because they go by order alone.
    return sqlite3_changes(db_) > 0;
  }

  // Finds the entry's position, then the nearest one on the chosen side, and exchanges the two
  // numbers. Entries at positions 3 and 7 are neighbours if nothing lies between them; moving the
  // first down gives it 7 and the other 3. The two early returns roll back a transaction that has
  // changed nothing.
  bool queueMove(std::int64_t userId, std::int64_t id, bool up) override {
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    std::int64_t position = 0;
    {
      auto q = query("SELECT position FROM queue_entries WHERE user_id = ? AND id = ?");
      q.bind(userId).bind(id);
      if (!q.step())
        return false;
      position = q.integer(0);
    }
    std::int64_t otherId = 0, otherPosition = 0;
    {
      auto q = query(up ? "SELECT id, position FROM queue_entries WHERE user_id = ? AND "
                          "position < ? ORDER BY position DESC LIMIT 1"
                        : "SELECT id, position FROM queue_entries WHERE user_id = ? AND "
                          "position > ? ORDER BY position ASC LIMIT 1");
      q.bind(userId).bind(position);
      if (!q.step())
        return true;  // already at the edge
      otherId = q.integer(0);
      otherPosition = q.integer(1);
    }
    // Both ids came from look-ups restricted to this user, so the updates can go by id alone.
    // Between them two entries share a position, which works because the index on (user_id,
    // position) is not unique; the transaction keeps other connections from seeing it.
    query("UPDATE queue_entries SET position = ? WHERE id = ?").bind(otherPosition).bind(id).exec();
    query("UPDATE queue_entries SET position = ? WHERE id = ?").bind(position).bind(otherId).exec();
    tx.commit();
    return true;
  }

  void queueClear(std::int64_t userId) override {
    std::lock_guard lock(mutex_);
    query("DELETE FROM queue_entries WHERE user_id = ?").bind(userId).exec();
  }

  std::int64_t addTemplate(const TemplateInfo& info, std::string_view body,
                           std::int64_t createdAt) override {
    std::lock_guard lock(mutex_);
    auto q = query(
        "INSERT INTO templates (name, theme, by_name, body, created_at) VALUES (?, ?, ?, ?, ?) "
        "RETURNING id");
    q.bind(info.name).bind(info.theme).bind(info.by).bind(body).bind(createdAt);
    if (!q.step())
      throw StorageError("insert template returned no id");
    return q.integer(0);
  }

  std::vector<TemplateInfo> templates() override {
    auto& reader = readers_.mine();
    auto q = reader.query("SELECT id, name, theme, by_name FROM templates ORDER BY id DESC");
    std::vector<TemplateInfo> out;
    while (q.step())
      out.push_back({q.integer(0), q.text(1), q.text(2), q.text(3)});
    return out;
  }

  std::optional<std::string> templateBody(std::int64_t id) override {
    auto& reader = readers_.mine();
    auto q = reader.query("SELECT body FROM templates WHERE id = ?");
    q.bind(id);
    if (!q.step())
      return std::nullopt;
    return q.text(0);
  }

  bool removeTemplate(std::int64_t id) override {
    std::lock_guard lock(mutex_);
    query("DELETE FROM templates WHERE id = ?").bind(id).exec();
    return sqlite3_changes(db_) > 0;
  }

  std::int64_t addReport(const Report& r) override {
    std::lock_guard lock(mutex_);
    // The report's own id, userEmail and imageSize are not stored: the id is assigned by the
    // database, while reports() takes the address from users and the size from the blob. Binding
    // the image as a blob makes length() count bytes instead of characters.
    auto q = query(
        "INSERT INTO reports (user_id, t, judul, isi, info, image_mime, image) "
        "VALUES (?, ?, ?, ?, ?, ?, ?) RETURNING id");
    q.bind(r.userId)
        .bind(r.t)
        .bind(r.judul)
        .bind(r.isi)
        .bind(r.info)
        .bind(r.imageMime)
        .bindBlob(r.image);
    if (!q.step())
      throw StorageError("insert report returned no id");
    return q.integer(0);
  }

  std::vector<Report> reports() override {
    auto& reader = readers_.mine();
    auto q = reader.query(
        "SELECT r.id, r.user_id, u.email, r.t, r.judul, r.isi, r.info, r.image_mime, "
        "length(r.image) FROM reports r JOIN users u ON u.id = r.user_id ORDER BY r.id");
    std::vector<Report> out;
    while (q.step()) {
      // The initialiser stops at `image`, left empty on purpose of the list, so imageSize is set
      // separately. The values depend on Report's field order: moving a field in the struct means
      // rearranging them here.
      Report r{q.integer(0), q.integer(1), q.text(2), q.integer(3), q.text(4),
               q.text(5),    q.text(6),    q.text(7), std::string()};
      r.imageSize = q.integer(8);
      out.push_back(std::move(r));
    }
    return out;
  }

  std::optional<StoredFile> reportImage(std::int64_t id) override {
    auto& reader = readers_.mine();
    auto q =
        reader.query("SELECT image_mime, image FROM reports WHERE id = ? AND image_mime <> ''");
    q.bind(id);
    if (!q.step())
      return std::nullopt;
    return StoredFile{q.text(0), q.blob(1)};
  }

  bool removeReport(std::int64_t id) override {
    std::lock_guard lock(mutex_);
    query("DELETE FROM reports WHERE id = ?").bind(id).exec();
    return sqlite3_changes(db_) > 0;
  }

  std::int64_t pruneReports(std::int64_t before) override {
    std::lock_guard lock(mutex_);
    // Strictly earlier: a report with t equal to `before` stays.
    query("DELETE FROM reports WHERE t < ?").bind(before).exec();
    return sqlite3_changes(db_);
  }

  ReportUsage reportUsage(std::int64_t userId, std::int64_t since) override {
    auto& reader = readers_.mine();
    // An aggregate without GROUP BY yields one row even for a user with no reports. SUM is NULL
    // then, hence the COALESCEs, while COUNT is 0 by itself. With since 100 and reports at 90, 100
    // and 150, filedSince is 2 and stored is 3; the bytes are those of all three.
    auto q = reader.query(
        "SELECT COALESCE(SUM(CASE WHEN t >= ? THEN 1 ELSE 0 END), 0), COUNT(*), "
        "COALESCE(SUM(length(image)), 0) FROM reports WHERE user_id = ?");
    q.bind(since).bind(userId);
    ReportUsage u;
    if (q.step()) {
      u.filedSince = q.integer(0);
      u.stored = q.integer(1);
      u.storedBytes = q.integer(2);
    }
    return u;
  }

 private:
  // BEGIN IMMEDIATE takes the write lock up front, so a read-modify-write never deadlocks
  // against another process (the admin subcommands) upgrading at the same time.
  class Transaction {
   public:
    // SQLite does not nest BEGIN, so no second Transaction may start while one lives. That is why
    // helpers such as queueAddLocked() leave the transaction to their caller.
    explicit Transaction(SqliteStorage& s) : s_(s) { s_.execScript("BEGIN IMMEDIATE"); }
    ~Transaction() {
      // Calls SQLite directly and ignores the result, because execScript() reports errors by way
      // of fail() and a destructor that may run during another exception must not throw.
      if (!done_)
        sqlite3_exec(s_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void commit() {
      // done_ is set after COMMIT has succeeded; if it throws, the destructor still rolls back and
      // frees the writer for the next transaction.
      s_.execScript("COMMIT");
      done_ = true;
    }

   private:
    SqliteStorage& s_;
    bool done_ = false;
  };

  void execScript(const char* sql) {
    char* err = nullptr;
    if (int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err); rc != SQLITE_OK) {
      // The text is copied first because sqlite3_free() releases it. SQLite may leave err null,
      // which the fallback text covers.
      std::string msg = err ? err : "unknown error";
      sqlite3_free(err);
      fail(rc, msg);
    }
  }

  // "cannot open PATH: what SQLite says (what the system said)", for start-up errors that tell
  // the administrator which file and why, e.g. a read-only data folder.
  std::string openProblem(const std::string& path, const std::string& what) const {
    std::string msg = "cannot open " + path + ": " + what;
    // ENOENT only tells that SQLite first looked for a file it was about to create.
    if (int e = db_ ? sqlite3_system_errno(db_) : 0; e && e != ENOENT)
      msg += std::string(" (") + std::strerror(e) + ")";
    return msg;
  }

  // Call with mutex_ held, as the statement cache and the writer connection are shared by all
  // writing threads. Constructor code is exempt, since no other thread has the object yet.
  Query query(std::string_view sql) { return Query(db_, statements_.get(db_, sql)); }

  // Runs the steps the database lacks, one transaction each. A fresh file has user_version 0 and
  // gets all of them; at version 1 the loop starts with kMigrations[1]. The inner block lets go of
  // the version query before the first transaction begins.
  void migrate() {
    int version = 0;
    {
      auto q = query("PRAGMA user_version");
      if (q.step())
        version = static_cast<int>(q.integer(0));
    }
    // Refused before anything is written: an older program does not know what later migrations
    // changed.
    if (version > kSchemaVersion) {
      throw StorageError("database schema version " + std::to_string(version) +
                         " is newer than this program (" + std::to_string(kSchemaVersion) + ")");
    }
    for (int v = version; v < kSchemaVersion; ++v) {
      Transaction tx(*this);
      execScript(kMigrations[v]);
      execScript(("PRAGMA user_version = " + std::to_string(v + 1)).c_str());
      tx.commit();
    }
  }

  std::optional<User> userWhere(std::string_view sql, std::string_view value) {
    auto& reader = readers_.mine();
    auto q = reader.query(sql);
    q.bind(value);
    return readUser(q);
  }

  // Expects id, name, email, password_hash, overlay_key in this order, so the SELECTs of
  // userById(), userByEmail() and userByOverlayKey() must keep it.
  static std::optional<User> readUser(Query& q) {
    if (!q.step())
      return std::nullopt;
    return User{q.integer(0), q.text(1), q.text(2), q.text(3), q.text(4)};
  }

  // On the writer (inside its transaction) or on a reader.
  template <class Connection>
  static std::string settingsOn(Connection& c, std::int64_t userId) {
    // Edits pass the storage itself, so the record is read on the writer under the lock its
    // transaction already holds; settings() passes a reader. The query object ends with this
    // function, so no read is left open when the caller commits.
    auto q = c.query("SELECT settings FROM users WHERE id = ?");
    q.bind(userId);
    if (!q.step())
      throw StorageError("no such user");
    return q.text(0);
  }

  void writeSettingsLocked(std::int64_t userId, const std::string& json) {
    query("UPDATE users SET settings = ? WHERE id = ?").bind(json).bind(userId).exec();
  }

  // Needs the mutex and an open transaction from the caller, so that the count cannot change
  // between the check and the insert. A new entry gets the highest position plus one: after
  // positions 1, 2 and 5 comes 6, and an empty queue starts at 1. This keeps the positions of a
  // user distinct, which queueMove() relies on to find a neighbour.
  bool queueAddLocked(std::int64_t userId, const QueueEntry& e, std::size_t capacity) {
    std::int64_t count = 0, last = 0;
    {
      auto q =
          query("SELECT COUNT(*), COALESCE(MAX(position), 0) FROM queue_entries WHERE user_id = ?");
      q.bind(userId);
      if (q.step()) {
        count = q.integer(0);
        last = q.integer(1);
      }
    }
    if (count >= static_cast<std::int64_t>(capacity))
      return false;
    query("INSERT INTO queue_entries (user_id, position, name, amount, msg) VALUES (?, ?, ?, ?, ?)")
        .bind(userId)
        .bind(last + 1)
        .bind(e.name)
        .bind(e.amount)
        .bind(e.msg)
        .exec();
    return true;
  }

  // Adds the whole buckets from `whole` on to the single donations between `since` and the start
  // of that bucket. With since 2000 and whole 3, buckets 3 and up cover times from 2700, and the
  // rows from 2000 to 2699 are summed one by one. Each side has its own COALESCE, because NULL
  // from one empty side would make the entire sum NULL.
  template <class Connection>
  static double sumSinceOn(Connection& c, std::int64_t userId, std::int64_t since) {
    std::int64_t whole = firstWholeBucket(since);
    auto q = c.query(
        "SELECT COALESCE((SELECT SUM(amount) FROM donation_buckets WHERE user_id = ?1 AND "
        "bucket >= ?2), 0) + COALESCE((SELECT SUM(amount) FROM donations WHERE user_id = ?1 AND "
        "t >= ?3 AND t < ?2 * 900), 0)");
    q.bind(userId).bind(whole).bind(since);
    return q.step() ? q.real(0) : 0;
  }

  // Guards the writer connection along with its statements, open transaction, change count and
  // last error code. Not recursive: a method that holds it must not call another that locks.
  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  StatementCache statements_;  // GUARDED_BY(mutex_)
  ReadConnections readers_;
};

// The process-wide settings, made before SQLite's first use: they are refused once the library
// has started. Memory statistics would take one global mutex on every allocation of every
// connection, which the read connections of the network threads then queue on; nothing here
// reads them. Every use of SQLite in the service starts with opening a store, so this runs first.
void configureSqliteOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    // SQLITE_MISUSE here means the library was started elsewhere first: the statistics then
    // stay on, which costs time and nothing else.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    // Started inside the same once-block, so threads opening a store at the same time wait until
    // the configuration is done. sqlite3_config() itself is not thread-safe and must come before
    // this call.
    sqlite3_initialize();
  });
}

}  // namespace

std::unique_ptr<Storage> openSqliteStorage(const std::string& path) {
  configureSqliteOnce();
  return std::make_unique<SqliteStorage>(path);
}

int sqliteSchemaVersion() {
  return kSchemaVersion;
}

}  // namespace sorabel::server
