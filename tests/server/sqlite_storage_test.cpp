// The SQLite storage on a real file: migrations, reopening, transactions that keep the file
// and its announcement together, queue order.
#include "server/store/sqlite_storage.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <thread>
#include <vector>

namespace sorabel::server {
namespace {

// Each test gets its own directory and database file, named after the process and the test, so
// parallel runs do not share data. Stores are locals of the test body and are therefore closed
// before TearDown deletes the directory.
class SqliteStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("sorabel-storage-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a run that was cut off may have left a directory of this name
    // behind.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "sorabel.db").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::int64_t addUser(Storage& s, const std::string& email) {
    NewUser u{"Name", email, "hash", "key-" + email, R"({"a":1})", 0};
    return s.createUser(u).value();
  }

  std::filesystem::path dir_;
  std::string path_;
};

// The join makes the write complete before this returns. The edit callback receives the current
// settings and returns the new text; here it ignores what it is given.
void setSettingsOnAnotherThread(Storage& s, std::int64_t id, const std::string& json) {
  std::thread([&] { s.updateSettings(id, [&](const std::string&) { return json; }); }).join();
}

// How many descriptors of this process are open on `file`; nullopt where /proc does not tell.
std::optional<int> descriptorsOn(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::directory_iterator fds("/proc/self/fd", ec);
  if (ec)
    return std::nullopt;
  // The links in /proc/self/fd hold resolved paths, so the wanted path must be resolved too, for
  // instance where the temporary directory is a symlink. The weak form also accepts a file that
  // does not exist, such as a log not yet created.
  const auto target = std::filesystem::weakly_canonical(file);
  int n = 0;
  for (const auto& fd : fds) {
    // Sockets and pipes have link texts that match no path. A descriptor that has closed since it
    // was listed sets ec and is not counted.
    auto link = std::filesystem::read_symlink(fd.path(), ec);
    n += !ec && link == target;
  }
  return n;
}

TEST_F(SqliteStorageTest, ReopeningKeepsEverythingAndEmailsStayUnique) {
  std::int64_t id = 0;
  {
    // The inner scope closes the first store, so the checks after it can only be answered from the
    // file.
    auto s = openSqliteStorage(path_);
    id = addUser(*s, "a@example.com");
    EXPECT_FALSE(s->createUser({"Other", "a@example.com", "h", "other-key", "{}", 0}));
    s->addToken(id, "tokenhash", 10, 20);
    s->addDonation(id, {5, "Budi", 1000, "halo", "false", "budi\nhalo", ""}, std::nullopt, 10);
  }
  auto s = openSqliteStorage(path_);
  EXPECT_EQ(s->userByEmail("a@example.com")->id, id);
  // The third argument is the end a renewal would set. Passing the current time asks for nothing
  // later than the stored end of 20, so that end stays for the next check.
  EXPECT_EQ(s->tokenOwner("tokenhash", 15, 15), id);
  EXPECT_EQ(s->tokenOwner("tokenhash", 20, 20), std::nullopt);  // expired at 20
  EXPECT_EQ(s->historyCount(id, ""), 1);
  // The three starts are day, week and month, and each is inclusive: the donation at 5 counts from
  // 5. The next two lines use 6, 0, 6, so that only the week reaches back to it and swapped
  // arguments would show.
  EXPECT_EQ(s->historySums(id, 5, 5, 5).day, 1000);
  EXPECT_EQ(s->historySums(id, 6, 0, 6).week, 1000);
  EXPECT_EQ(s->historySums(id, 6, 0, 6).month, 0);
}

// The period start is inclusive and the limit applies after sorting. Budi's 5000 + 10000 equals
// Tono's 15000, and the tie goes to Budi, who got there at 12, before 14. The limit of 3 then
// drops "budi" with 1000.
TEST_F(SqliteStorageTest, TopDonorsSumPerExactNameWithinThePeriodAndAccount) {
  auto s = openSqliteStorage(path_);
  auto id = addUser(*s, "a@example.com");
  auto other = addUser(*s, "b@example.com");
  auto give = [&](std::int64_t user, std::int64_t t, const char* name, double amount) {
    s->addDonation(user, {t, name, amount, "", "false", "", ""}, std::nullopt, 10);
  };
  give(id, 5, "Budi", 90000);  // before the period
  give(id, 10, "Budi", 5000);
  give(id, 11, "Sari", 20000);
  give(id, 12, "Budi", 10000);
  give(id, 13, "budi", 1000);    // another name: case counts
  give(id, 14, "Tono", 15000);   // ties with Budi, reached it later
  give(other, 12, "Sari", 1e6);  // another account

  std::vector<std::pair<std::string, double>> got;
  for (const DonorTotal& d : s->topDonors(id, 10, 3))
    got.emplace_back(d.donator, d.amount);
  std::vector<std::pair<std::string, double>> want = {
      {"Sari", 20000}, {"Budi", 15000}, {"Tono", 15000}};
  EXPECT_EQ(got, want);
  // With no lower bound the early 90000 counts as well: 90000 + 5000 + 10000 is 105000.
  EXPECT_EQ(s->topDonors(id, INT64_MIN, 1).at(0).amount, 105000);
  EXPECT_TRUE(s->topDonors(id, 100, 5).empty());
}

TEST_F(SqliteStorageTest, ATokenInUseIsRenewedAtMostOnceADay) {
  auto s = openSqliteStorage(path_);
  auto id = addUser(*s, "a@example.com");
  const std::int64_t day = 24 * 3600;
  s->addToken(id, "t", 0, 10 * day);
  // Used on day 9: the end moves from day 10 to day 19.
  EXPECT_EQ(s->tokenOwner("t", 9 * day, 19 * day), id);
  EXPECT_EQ(s->tokenOwner("t", 18 * day, 18 * day + 100), id);  // within a day: unchanged
  // One second before day 19 the token still works, which shows that the call above did not pull
  // its end back to day 18 plus 100 seconds.
  EXPECT_EQ(s->tokenOwner("t", 19 * day - 1, 19 * day - 1), id);
  // The end itself is already too late, and the expiry is judged before the offered end of day 30
  // could apply.
  EXPECT_EQ(s->tokenOwner("t", 19 * day, 30 * day), std::nullopt);  // ran out, not revived
}

TEST_F(SqliteStorageTest, ADatabaseFromANewerProgramIsRefused) {
  // The returned store is a temporary and closes at the end of this statement, leaving a migrated
  // file that the raw connection below can change.
  openSqliteStorage(path_);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
  // One above the version this program knows stands for a later schema.
  std::string sql = "PRAGMA user_version = " + std::to_string(sqliteSchemaVersion() + 1);
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  EXPECT_THROW(openSqliteStorage(path_), StorageError);
}

// putFile stores the file and runs the settings edit as one unit. When the edit throws, the
// exception reaches the caller and neither half is kept; otherwise the settings and the stored
// files could disagree.
TEST_F(SqliteStorageTest, AFailedSettingsEditLeavesFileAndSettingsAsTheyWere) {
  auto s = openSqliteStorage(path_);
  auto id = addUser(*s, "a@example.com");
  EXPECT_THROW(s->putFile(id, "icon", {"image/png", "bytes"},
                          [](const std::string&) -> std::string { throw StorageError("boom"); }),
               StorageError);
  EXPECT_FALSE(s->file(id, "icon"));
  EXPECT_EQ(s->settings(id), R"({"a":1})");
  // The explicit length keeps the leading zero byte, so this also checks that file contents are
  // stored by length and not as C strings.
  s->putFile(id, "icon", {"image/png", std::string("\0\1", 2)},
             [](const std::string&) { return std::string(R"({"customIcon":"image/png"})"); });
  EXPECT_EQ(s->file(id, "icon")->bytes, std::string("\0\1", 2));
  EXPECT_EQ(s->settings(id), R"({"customIcon":"image/png"})");
}

// The last argument of queueAdd is the capacity: with three entries present, a fourth is refused
// by returning false, not by throwing.
TEST_F(SqliteStorageTest, QueueKeepsOrderMovesAndCapacity) {
  auto s = openSqliteStorage(path_);
  auto id = addUser(*s, "a@example.com");
  for (const char* n : {"A", "B", "C"})
    ASSERT_TRUE(s->queueAdd(id, {0, n, 0, ""}, 3));
  EXPECT_FALSE(s->queueAdd(id, {0, "D", 0, ""}, 3));
  auto names = [&] {
    std::string out;
    for (const auto& e : s->queue(id))
      out += e.name;
    return out;
  };
  // Ids are taken once, while the order is A, B, C, and stay with their entries through the moves:
  // q[2] remains C wherever it stands.
  auto q = s->queue(id);
  // true moves an entry one place towards the front, so C passes B and gives ACB. Moving the first
  // entry further still returns true, because false is kept for an entry that was not found.
  EXPECT_TRUE(s->queueMove(id, q[2].id, true));
  EXPECT_EQ(names(), "ACB");
  EXPECT_TRUE(s->queueMove(id, q[0].id, true));  // already first
  EXPECT_EQ(names(), "ACB");
  EXPECT_FALSE(s->queueMove(id, 9999, false));
  // Removing A leaves CB and frees a place, so E fits again and joins at the end.
  EXPECT_TRUE(s->queueRemove(id, q[0].id));
  EXPECT_TRUE(s->queueAdd(id, {0, "E", 0, ""}, 3));
  EXPECT_EQ(names(), "CBE");
  auto other = addUser(*s, "b@example.com");
  EXPECT_FALSE(s->queueRemove(other, q[1].id));  // not theirs
}

TEST_F(SqliteStorageTest, ReportsListWithoutImagesAndArePrunedAndCounted) {
  auto s = openSqliteStorage(path_);
  auto id = addUser(*s, "a@example.com");
  auto other = addUser(*s, "b@example.com");
  std::string image(1000, 'j');
  s->addReport({0, id, "", 100, "old", "isi", "info", "image/jpeg", image});
  auto keep = s->addReport({0, id, "", 200, "new", "isi", "info", "", ""});
  s->addReport({0, other, "", 300, "theirs", "isi", "info", "image/png", "png"});

  auto list = s->reports();
  ASSERT_EQ(list.size(), 3u);
  // The first report filed comes first. The list gives the size of an image but leaves its bytes
  // to reportImage, so listing does not load the screenshots.
  EXPECT_EQ(list[0].userEmail, "a@example.com");
  EXPECT_TRUE(list[0].image.empty());
  EXPECT_EQ(list[0].imageSize, 1000);
  EXPECT_EQ(s->reportImage(list[0].id)->bytes, image);
  EXPECT_FALSE(s->reportImage(keep));  // no screenshot

  // Only "new", filed at 200, falls in the period from 150, while the stored count and bytes cover
  // both of this user's reports. The third belongs to another account and adds to neither.
  auto usage = s->reportUsage(id, 150);
  EXPECT_EQ(usage.filedSince, 1);
  EXPECT_EQ(usage.stored, 2);
  EXPECT_EQ(usage.storedBytes, 1000);

  // The cut-off is exclusive: the report at 100 goes and the one at exactly 200 stays, which is
  // why it can still be removed on the next line.
  EXPECT_EQ(s->pruneReports(200), 1);
  EXPECT_TRUE(s->removeReport(keep));
  EXPECT_FALSE(s->removeReport(keep));
  ASSERT_EQ(s->reports().size(), 1u);
  EXPECT_EQ(s->reports()[0].judul, "theirs");
}

// A key leads to one account at most. Replacing it makes the old key stop working at once, and a
// key in use elsewhere is refused without changing anything.
TEST_F(SqliteStorageTest, ANewOverlayKeyReplacesTheOldOneAndMustBeFree) {
  auto s = openSqliteStorage(path_);
  auto id = addUser(*s, "a@example.com");
  addUser(*s, "b@example.com");
  EXPECT_FALSE(s->setOverlayKey(id, "key-b@example.com"));  // another account's key
  EXPECT_TRUE(s->setOverlayKey(id, "fresh"));
  EXPECT_FALSE(s->userByOverlayKey("key-a@example.com"));
  EXPECT_EQ(s->userByOverlayKey("fresh")->id, id);
  // The key is free here, so it is the unknown account that makes this fail.
  EXPECT_FALSE(s->setOverlayKey(9999, "unused"));
}

// Amounts are binary fractions that add exactly, so the sums can be compared for equality. A start
// inside a bucket must split it: from 1001 the 1.5 at 1000 drops out while the 2 at 1799 stays,
// giving 2 + 4 = 6.
TEST_F(SqliteStorageTest, KeptSumsFollowAddsDeletesAndPartialQuarterHours) {
  auto s = openSqliteStorage(path_);
  auto id = addUser(*s, "a@example.com");
  auto other = addUser(*s, "b@example.com");
  // 900 s buckets: 1000 and 1799 share one, 1800 starts the next.
  std::int64_t ids[3];
  std::int64_t times[3] = {1000, 1799, 1800};
  double amounts[3] = {1.5, 2, 4};
  for (int i = 0; i < 3; ++i)
    ids[i] =
        s->addDonation(id, {times[i], "D", amounts[i], "", "false", "d", ""}, std::nullopt, 10);
  // The same second in another account: sums kept per bucket alone, without the account, would mix
  // in this 100.
  s->addDonation(other, {1000, "X", 100, "", "false", "x", ""}, std::nullopt, 10);

  struct Case {
    std::int64_t since;
    double want;
  } cases[] = {{0, 7.5}, {900, 7.5}, {1000, 7.5}, {1001, 6}, {1799, 6}, {1800, 4}, {1801, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(s->historySums(id, c.since, c.since, c.since).day, c.want) << "since " << c.since;
  }
  EXPECT_EQ(s->historySums(id, 0, 0, 0).all, 7.5);
  EXPECT_EQ(s->historyCount(id, ""), 3);

  EXPECT_TRUE(s->deleteDonation(id, ids[0]));
  // A repeated delete must not take the amount off the kept sums a second time.
  EXPECT_FALSE(s->deleteDonation(id, ids[0]));
  EXPECT_FALSE(s->deleteDonation(other, ids[1]));  // not theirs
  // After the delete 2 and 4 remain: starts at 900 and 1001 both give 6, and a start at 1800 gives
  // 4.
  EXPECT_EQ(s->historySums(id, 900, 1001, 1800).day, 6);
  EXPECT_EQ(s->historySums(id, 900, 1001, 1800).week, 6);
  EXPECT_EQ(s->historySums(id, 900, 1001, 1800).month, 4);
  EXPECT_EQ(s->historySums(id, 0, 0, 0).all, 6);
  EXPECT_EQ(s->historyCount(id, ""), 2);

  s->clearHistory(id);
  // Both the overall total and a period sum are checked, so that neither keeps old amounts after a
  // clear; the other account's 100 must survive it.
  EXPECT_EQ(s->historySums(id, 0, 0, 0).all, 0);
  EXPECT_EQ(s->historySums(id, 0, 0, 0).day, 0);
  EXPECT_EQ(s->historyCount(id, ""), 0);
  EXPECT_EQ(s->historySums(other, 0, 0, 0).all, 100);
}

TEST_F(SqliteStorageTest, EveryReadSeesTheLatestCommitAndAHoldKeepsOneSnapshot) {
  auto s = openSqliteStorage(path_);
  auto id = addUser(*s, "a@example.com");
  // This thread's read connection stays open between the reads; each sees the write just
  // committed on another thread.
  EXPECT_EQ(s->settings(id), R"({"a":1})");
  for (const char* next : {R"({"b":2})", R"({"c":3})"}) {
    setSettingsOnAnotherThread(*s, id, next);
    EXPECT_EQ(s->settings(id), next);
  }
  {
    // The hold lasts as long as this object, so the inner scope decides when the thread sees new
    // commits again.
    auto hold = s->holdReads();
    ASSERT_TRUE(hold);
    EXPECT_FALSE(s->holdReads());  // one per thread at a time
    EXPECT_EQ(s->settings(id), R"({"c":3})");
    // This thread waits for the writer while it holds its snapshot. The write must therefore not
    // wait for readers, or the two would block each other.
    setSettingsOnAnotherThread(*s, id, R"({"d":4})");
    EXPECT_EQ(s->settings(id), R"({"c":3})");  // the hold's snapshot
  }
  EXPECT_EQ(s->settings(id), R"({"d":4})");
  // The first hold has ended, so the thread can take another.
  EXPECT_TRUE(s->holdReads());
}

// Connections are counted by open descriptors on the log file. The baseline is taken before any
// read, so each read connection shows up as one more.
TEST_F(SqliteStorageTest, ReadConnectionsCloseWithTheirThreadAndWithTheStore) {
  const std::string wal = path_ + "-wal";
  if (!descriptorsOn(path_))
    GTEST_SKIP() << "no /proc/self/fd here";
  {
    auto s = openSqliteStorage(path_);
    auto id = addUser(*s, "a@example.com");
    // Every connection has the log open once: the writer's is the only one yet.
    const int writerOnly = descriptorsOn(wal).value();
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
      readers.emplace_back([&] { EXPECT_EQ(s->settings(id), R"({"a":1})"); });
    // The lambdas refer to s and id in this scope, so the threads must be joined before it ends;
    // after the join their connections have to be gone as well.
    for (auto& t : readers)
      t.join();
    EXPECT_EQ(descriptorsOn(wal), writerOnly);
    EXPECT_TRUE(s->userById(id));
    EXPECT_EQ(descriptorsOn(wal), writerOnly + 1);  // this thread's, kept for its next read
  }
  // This thread lives on, so its read connection cannot wait for the thread's end and must close
  // with the store.
  for (const char* suffix : {"", "-wal", "-shm"})
    EXPECT_EQ(descriptorsOn(path_ + suffix), 0) << "sorabel.db" << suffix;
  // A store opened next on this thread reads its own file, not through the closed one's
  // connection.
  auto other = openSqliteStorage((dir_ / "other.db").string());
  addUser(*other, "b@example.com");
  // The email exists in the first file only, so finding it here would mean that a read went
  // through the old connection.
  EXPECT_FALSE(other->userByEmail("a@example.com"));
  EXPECT_TRUE(other->userByEmail("b@example.com"));
}

}  // namespace
}  // namespace sorabel::server
