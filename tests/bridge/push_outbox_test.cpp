// The push outbox: the store on disk, and the sender that keeps donations until the service
// took them.
#include "donations/push_outbox.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <fstream>
#include <regex>

#include "base/json.h"
#include "donations/donation_pipeline.h"
#include "fakes.h"
#include "host/outbox_store.h"

namespace sorabel {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using testing::Host;
using Lines = std::vector<std::string>;

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "sorabel-outbox-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  fs::path file() const { return path_ / "outbox.jsonl"; }

 private:
  fs::path path_;
};

OutboxEntry entry(std::string id, std::string token = "tok") {
  return {id, std::move(token), "http://api.test", R"({"donator":")" + id + R"("})", 1000};
}

Lines idsOf(const OutboxStore& store) {
  Lines ids;
  for (const auto& e : store.entries())
    ids.push_back(e.id);
  return ids;
}

TEST(OutboxStore, WhatWasAddedAndNotRemovedIsThereAfterAReopen) {
  TempFolder dir;
  {
    OutboxStore store(dir.file());
    ASSERT_TRUE(store.durable());
    EXPECT_TRUE(store.add(entry("a", "tok-1")));
    EXPECT_TRUE(store.add(entry("b", "tok-2")));
    EXPECT_TRUE(store.add(entry("c")));
    EXPECT_TRUE(store.add(entry("b")));  // already there: kept once
    EXPECT_TRUE(store.remove("b"));
    EXPECT_FALSE(store.remove("b"));
    OutboxEntry held = entry("d");
    held.heldMs = 7000;
    EXPECT_TRUE(store.add(held));
  }
  OutboxStore reopened(dir.file());
  EXPECT_EQ(idsOf(reopened), (Lines{"a", "c", "d"}));
  const auto a = reopened.oldest();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->token, "tok-1");
  EXPECT_EQ(a->api, "http://api.test");
  EXPECT_EQ(a->record, R"({"donator":"a"})");
  EXPECT_EQ(a->receivedAt, 1000);
  EXPECT_EQ(a->heldMs, 0);
  EXPECT_EQ(reopened.entries().back().heldMs, 7000);
  EXPECT_EQ(reopened.oldest([](const OutboxEntry& e) { return e.id != "a"; })->id, "c");

  struct stat info {};
  ASSERT_EQ(::stat(dir.file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "the file holds account tokens";
}

// A process that ends mid-write leaves a torn last line; lines that do not read are skipped,
// the rest survives, and the log is whole again afterwards.
TEST(OutboxStore, ATornOrForeignLineLosesNothingElse) {
  TempFolder dir;
  {
    OutboxStore store(dir.file());
    store.add(entry("a"));
    store.add(entry("b"));
  }
  {
    std::ofstream out(dir.file(), std::ios::app | std::ios::binary);
    out << "not json\n"
        << R"({"add":{"id":"x"}})" << '\n'  // no token or record: not an entry
        << R"({"add":{"api":"h","id":"c","receivedAt":5,"record":"{}","tok)";
  }
  {
    OutboxStore store(dir.file());
    EXPECT_EQ(idsOf(store), (Lines{"a", "b"}));
    store.add(entry("d"));
  }
  EXPECT_EQ(idsOf(OutboxStore(dir.file())), (Lines{"a", "b", "d"}));
}

TEST(OutboxStore, AnEmptyOutboxLeavesNoTokenOnDisk) {
  TempFolder dir;
  OutboxStore store(dir.file());
  constexpr int kMany = 1100;  // enough removals for the log to be written afresh once
  for (int i = 0; i < kMany; ++i)
    store.add(entry("e" + std::to_string(i)));
  for (int i = 0; i < kMany - 1; ++i)
    store.remove("e" + std::to_string(i));
  const std::string last = "e" + std::to_string(kMany - 1);
  EXPECT_EQ(idsOf(OutboxStore(dir.file())), Lines{last});
  store.remove(last);
  EXPECT_EQ(fs::file_size(dir.file()), 0u);
  EXPECT_EQ(OutboxStore(dir.file()).size(), 0u);
}

TEST(OutboxStore, WorksInMemoryWhenTheFileCannotBeUsed) {
  TempFolder dir;
  OutboxStore store(dir.file() / "no-such-folder" / "outbox.jsonl");
  EXPECT_FALSE(store.durable());
  EXPECT_FALSE(store.add(entry("a")));
  EXPECT_EQ(store.size(), 1u);
  EXPECT_TRUE(store.remove("a"));
}

TEST(OutboxPushBody, CarriesTheAgeOnThisComputersClock) {
  const OutboxEntry e = entry("a");
  EXPECT_EQ(outboxPushBody(e, 61'000), R"({"age":60000,"data":{"donator":"a"},"kind":"donation"})");
  EXPECT_EQ(outboxPushBody(e, 10), R"({"age":0,"data":{"donator":"a"},"kind":"donation"})")
      << "a clock that went back makes no negative age";
  OutboxEntry held = e;
  held.heldMs = 50'000;
  EXPECT_EQ(outboxPushBody(held, 61'000),
            R"({"age":60000,"data":{"donator":"a"},"held":50000,"kind":"donation"})");
}

// A host whose pushes go through an outbox with a millisecond back-off.
struct OutboxHost {
  explicit OutboxHost(PushOutcome outcome, std::shared_ptr<OutboxStore> s = nullptr)
      : host(io.get_executor(), outcome),
        store(s ? std::move(s) : std::make_shared<OutboxStore>()) {
    host.state->services.outbox =
        makePushOutbox(io.get_executor(), store,
                       RetryPolicy{std::chrono::milliseconds(1), std::chrono::milliseconds(4)});
    host.state->setSession({"tok", "http://api.test", "", nullptr});
  }

  void donate(std::string_view name) {
    spawnDonation(
        host.state,
        json::parse(R"({"donator":")" + std::string(name) + R"(","amount":1})")->as_object());
  }

  // Runs the context until `done` holds (or nothing is left to run).
  template <class Pred>
  bool runUntil(Pred done) {
    io.restart();
    while (!done()) {
      if (io.run_one_for(testing::kGenerousWait) == 0)
        return done();
    }
    return true;
  }

  Lines lines(std::string_view prefix) const {
    Lines out;
    for (const auto& l : host.log->lines())
      if (l.starts_with(prefix))
        out.push_back(l);
    return out;
  }

  // The donor names of the pushes that were made, in order.
  Lines pushedNames() const {
    static const std::regex name(R"re("donator":"([^"]*)")re");
    Lines out;
    for (const auto& l : lines("push-begin")) {
      std::smatch m;
      if (std::regex_search(l, m, name))
        out.push_back(m[1]);
    }
    return out;
  }

  asio::io_context io;
  Host host;
  std::shared_ptr<OutboxStore> store;
};

// The service is down while three donations arrive, then comes back: each waits, the page is
// told how many, and once the service takes them they reach it in order, each delivered once.
TEST(PushOutbox, DonationsWaitWhileTheServiceIsDownAndArriveInOrderOnceItIsBack) {
  OutboxHost h(PushOutcome::Failed);
  h.donate("A");
  ASSERT_TRUE(h.runUntil([&] { return h.host.state->services.outbox->waiting() == 1; }));
  h.donate("B");
  h.donate("C");
  ASSERT_TRUE(h.runUntil([&] { return h.host.state->services.outbox->waiting() == 3; }));
  // Speech and notification did not wait for the service.
  EXPECT_EQ(h.lines("notify").size(), 3u);
  EXPECT_TRUE(h.lines("SR.onPushFail").empty());
  const Lines failing = h.pushedNames();
  ASSERT_FALSE(failing.empty());
  EXPECT_EQ(failing[0], "A");
  EXPECT_TRUE(std::is_sorted(failing.begin(), failing.end())) << "a retry overtook an older one";

  h.host.push->setOutcome(PushOutcome::Delivered);
  h.host.state->services.outbox->wake();
  ASSERT_TRUE(h.runUntil([&] { return h.store->size() == 0; }));
  const Lines all = h.pushedNames();
  const Lines delivered(all.end() - 3, all.end());
  EXPECT_EQ(delivered, (Lines{"A", "B", "C"}));

  const Lines waits = h.lines("SR.onPushWait(");
  ASSERT_EQ(waits.size(), 6u);
  EXPECT_TRUE(waits[0].starts_with("SR.onPushWait(1,\"")) << waits[0];
  EXPECT_TRUE(waits[0].ends_with(",true)"));
  EXPECT_TRUE(waits[2].starts_with("SR.onPushWait(3,\""));
  EXPECT_TRUE(waits[5].starts_with("SR.onPushWait(0,\"")) << waits[5];
  EXPECT_TRUE(waits[5].ends_with(",false)"));
  EXPECT_EQ(h.host.state->services.outbox->waiting(), 0u);

  // Pushed at once again, now that the service takes them.
  h.donate("D");
  ASSERT_TRUE(h.runUntil([&] { return h.pushedNames().back() == "D" && h.store->size() == 0; }));
  EXPECT_EQ(h.lines("SR.onPushWait(").size(), 6u) << "a delivered donation never waited";
}

// A flood does not open a connection per donation at once: at most kPushesInFlight pushes are
// in flight, and the rest follow in the order they came, none of them counted as waiting.
TEST(PushOutbox, AFloodPushesAFewAtATimeInTheOrderTheyCame) {
  OutboxHost h(PushOutcome::Delivered);
  Lines names;
  for (int i = 0; i < 100; ++i) {
    names.push_back("D" + std::to_string(1000 + i));
    h.donate(names.back());
  }
  ASSERT_TRUE(h.runUntil([&] { return h.lines("push-end").size() == 100; }));
  std::size_t inFlight = 0, most = 0;
  for (const auto& l : h.host.log->lines()) {
    if (l.starts_with("push-begin"))
      most = std::max(most, ++inFlight);
    else if (l == "push-end")
      --inFlight;
  }
  EXPECT_EQ(most, kPushesInFlight);
  EXPECT_EQ(h.pushedNames(), names);
  EXPECT_TRUE(h.lines("SR.onPushWait(").empty());
  EXPECT_EQ(h.store->size(), 0u);
}

// A refusal is final: the donation leaves the outbox with the old notice, and is not retried.
TEST(PushOutbox, ARefusedDonationIsReportedOnceAndNotRetried) {
  OutboxHost h(PushOutcome::Refused);
  h.donate("A");
  ASSERT_TRUE(h.runUntil([&] { return !h.lines("notify").empty(); }));
  h.io.poll();
  EXPECT_EQ(h.lines("SR.onPushFail"), Lines{"SR.onPushFail()"});
  EXPECT_EQ(h.pushedNames(), Lines{"A"});
  EXPECT_EQ(h.store->size(), 0u);
  EXPECT_TRUE(h.lines("SR.onPushWait(").empty());
}

// What an earlier run left is sent at start-up, each donation with the token of the account
// that received it, whoever is signed in now.
TEST(PushOutbox, ResumesWhatAnEarlierRunLeftWithEachDonationsOwnToken) {
  TempFolder dir;
  {
    OutboxStore earlier(dir.file());
    earlier.add(entry("first", "tok-ana"));
    earlier.add(entry("second", "tok-budi"));
  }
  auto store = std::make_shared<OutboxStore>(dir.file());
  OutboxHost h(PushOutcome::Delivered, store);
  h.host.state->setSession({"tok-now", "http://api.test", "", nullptr});
  h.host.state->services.outbox->resume(h.host.state);
  ASSERT_TRUE(h.runUntil([&] { return store->size() == 0; }));

  const Lines pushes = h.lines("push-begin");
  ASSERT_EQ(pushes.size(), 2u);
  EXPECT_TRUE(pushes[0].starts_with(R"(push-begin tok-ana http://api.test {"age":)")) << pushes[0];
  EXPECT_TRUE(pushes[0].ends_with(R"(,"data":{"donator":"first"},"kind":"donation"})"));
  EXPECT_TRUE(pushes[1].starts_with("push-begin tok-budi ")) << pushes[1];
  const Lines waits = h.lines("SR.onPushWait(");
  ASSERT_EQ(waits.size(), 3u);
  EXPECT_EQ(waits[0], R"(SR.onPushWait(2,"",true))");
  EXPECT_EQ(waits[2], R"(SR.onPushWait(0,"second",false))");
  EXPECT_EQ(OutboxStore(dir.file()).size(), 0u);
}

// A donation from the stream is in the outbox before its first push begins.
TEST(PushOutbox, ADonationIsOnDiskBeforeItsFirstAttempt) {
  TempFolder dir;
  auto store = std::make_shared<OutboxStore>(dir.file());
  OutboxHost h(PushOutcome::Delivered, store);
  std::string onDisk;
  h.host.push->duringPush = [&] {
    std::ifstream in(dir.file(), std::ios::binary);
    std::getline(in, onDisk);
  };
  h.donate("A");
  ASSERT_TRUE(h.runUntil([&] { return !h.lines("notify").empty(); }));
  EXPECT_TRUE(onDisk.starts_with(R"({"add":{"api":"http://api.test","id":")")) << onDisk;
  EXPECT_NE(onDisk.find(R"(\"donator\":\"A\")"), std::string::npos) << onDisk;
  EXPECT_EQ(store->size(), 0u);
}

}  // namespace
}  // namespace sorabel
