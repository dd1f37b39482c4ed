// Held alerts through the real pipeline and bridge: while paused, donations are shown and
// notified but neither pushed nor spoken, and resuming plays them in order; in the approval
// mode a donation with a message waits until approved (pushed and spoken) or rejected (pushed
// marked rejected, never spoken), while one without a message and test alerts play at once;
// held donations survive a restart of the host.
#include "donations/held_alerts.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <regex>

#include "base/json.h"
#include "bridge/command_bridge.h"
#include "donations/donation_pipeline.h"
#include "fakes.h"

namespace sorabel {
namespace {

namespace asio = boost::asio;
using Lines = std::vector<std::string>;

// The fixture drives one host on a single-threaded io_context. send() and donate() each spawn a
// coroutine and run the context until nothing is left to do, so when they return, the pushes,
// notices and page scripts they caused are already in the host's log and can be checked without
// waiting. The hold's two files live in `folder` and outlive `host`, which lets a test drop the
// host and start another over the same files.
class HeldAlerts : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep apart the folders of tests that run at the same
    // time.
    folder = std::filesystem::temp_directory_path() /
             ("sorabel-held-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that ended before TearDown may have left files under this name, and their held
    // donations would be taken up by the new host.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    startHost();
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  // A host (as at start-up) over the hold's files in `folder`.
  void startHost() {
    host = std::make_unique<testing::Host>(io.get_executor());
    // The store for the pause comes first, the one for approvals second; swapped, a restart would
    // read the files into the wrong hold.
    host->state->services.hold =
        makeAlertHold(std::make_shared<OutboxStore>(folder / "held-pause.jsonl"),
                      std::make_shared<OutboxStore>(folder / "held-approval.jsonl"));
    host->state->services.hold->resume(host->state);
    handOverSession();
  }

  void handOverSession() {
    // `cfg` is pasted in as raw JSON, so it must be a complete object and not a quoted string.
    send(R"({"cmd":"session","token":"tok","api":"https://api.test","cfg":)" + cfg + "}");
  }
  void holdForApproval() {
    // Changing `cfg` itself, and not just the session, makes a later startHost() hand over the
    // approval mode again.
    cfg = R"({"ttsMode":"windows","ttsTemplate":"{nama}","holdApproval":true})";
    handOverSession();
  }

  void send(const std::string& text) {
    asio::co_spawn(io, handleCommand(*json::parse(text), host->state), asio::detached);
    run();
  }
  void donate(const std::string& name, const std::string& message) {
    // Name and message are set as JSON values, not pasted into the text, so they need no escaping.
    auto d = json::parse(R"({"amount":5000,"media":false,"test":false,"tts":""})")->as_object();
    d["donator"] = name;
    d["message"] = message;
    asio::co_spawn(io, handleDonation(host->state, std::move(d)), asio::detached);
    run();
  }
  void run() {
    // A context whose run() ended for lack of work stays stopped; without restart() the next run()
    // would return at once and the new coroutine would never start.
    io.restart();
    io.run();
  }

  // The donators of the pushed donations, in order ("!" before a rejected one).
  Lines pushed() const {
    Lines names;
    static const std::regex donator(R"re("donator":"([^"]*)")re");
    for (const auto& line : host->log->lines()) {
      std::smatch m;
      // Other pushes share the log, so only lines of kind "donation" count. A rejected donation
      // from Kasar comes out as "!Kasar".
      if (line.starts_with("push-begin") &&
          line.find(R"("kind":"donation")") != std::string::npos &&
          std::regex_search(line, m, donator))
        names.push_back((line.find(R"("rejected":true)") != std::string::npos ? "!" : "") +
                        m[1].str());
    }
    return names;
  }
  Lines notified() const { return prefixed("notify "); }
  Lines prefixed(std::string_view prefix) const {
    Lines out;
    for (const auto& line : host->log->lines())
      if (line.starts_with(prefix))
        out.push_back(line);
    return out;
  }
  std::string lastHeld() const {
    // Each report carries the whole state of the hold, so the last one is enough; the result is
    // empty if none was sent.
    const Lines held = prefixed("SR.onHeld(");
    return held.empty() ? "" : held.back();
  }
  // The ids of the donations waiting for approval, from the page's newest report.
  Lines approvalIds() const {
    Lines ids;
    static const std::regex id(R"re("id":"([0-9a-f]{32})")re");
    // The regex iterators point into this string, so it must be a named local that outlives the
    // loop.
    const std::string report = lastHeld();
    for (auto it = std::sregex_iterator(report.begin(), report.end(), id);
         it != std::sregex_iterator(); ++it)
      ids.push_back((*it)[1].str());
    return ids;
  }

  // The template speaks just the donor's name, which is why the tests can compare drainSpeech()
  // with lists of names.
  std::string cfg = R"({"ttsMode":"windows","ttsTemplate":"{nama}"})";
  std::filesystem::path folder;
  // Declared before `host` so that it is destroyed after it: the host is built on this context's
  // executor.
  asio::io_context io;
  std::unique_ptr<testing::Host> host;
};

TEST_F(HeldAlerts, PausedDonationsAreShownAndNotifiedThenPlayInOrderOnResume) {
  // Without "on" the command toggles, and a new host is not paused, so this turns the pause on.
  send(R"({"cmd":"pause"})");
  for (const char* name : {"Satu", "Dua", "Tiga"})
    donate(name, "halo");
  EXPECT_EQ(prefixed("SR.onDonation(").size(), 3u) << "listed on the page as they came";
  EXPECT_EQ(notified().size(), 3u) << "and notified";
  EXPECT_TRUE(pushed().empty()) << "but the overlay holds them";
  EXPECT_TRUE(host->drainSpeech().empty()) << "and so does speech";
  EXPECT_EQ(lastHeld(), R"(SR.onHeld({"approval":[],"paused":true,"waiting":3}))");

  send(R"({"cmd":"pause","on":false})");
  EXPECT_EQ(pushed(), (Lines{"Satu", "Dua", "Tiga"}));
  EXPECT_EQ(host->drainSpeech(), (Lines{"Satu", "Dua", "Tiga"}));
  EXPECT_EQ(lastHeld(), R"(SR.onHeld({"approval":[],"paused":false,"waiting":0}))");
  donate("Empat", "");
  EXPECT_EQ(pushed().back(), "Empat") << "after the resume donations play at once";
}

TEST_F(HeldAlerts, ApprovalHoldsMessagesUntilTheStreamerDecides) {
  holdForApproval();
  donate("Baik", "pesan baik");
  donate("Kasar", "pesan kasar");
  // A message of blanks alone counts as no message, so this one does not wait.
  donate("Diam", " ");
  send(R"({"cmd":"test","d":{"donator":"Tes","amount":1,"message":"tes juga"}})");
  EXPECT_EQ(pushed(), (Lines{"Diam", "Tes"})) << "no message, and test alerts, play at once";
  const Lines ids = approvalIds();
  ASSERT_EQ(ids.size(), 2u);
  // Ties ids[0] to Baik before the ids are used, so that the approval and the rejection below
  // reach the donations they are meant for.
  EXPECT_NE(lastHeld().find(R"("donator":"Baik","id":")" + ids[0] + R"(","message":"pesan baik")"),
            std::string::npos);

  send(R"({"cmd":"approve","id":")" + ids[0] + R"("})");
  send(R"({"cmd":"reject","id":")" + ids[1] + R"("})");
  send(R"({"cmd":"approve","id":")" + ids[1] + R"("})");  // already decided: nothing
  EXPECT_EQ(pushed(), (Lines{"Diam", "Tes", "Baik", "!Kasar"}));
  EXPECT_EQ(host->drainSpeech(), (Lines{"Diam", "Tes", "Baik"})) << "a rejected one is not read";
  EXPECT_TRUE(approvalIds().empty());
  // Four alerts came in and the count is still four after an approval and a rejection.
  EXPECT_EQ(notified().size(), 4u);
}

TEST_F(HeldAlerts, AnApprovalWhilePausedWaitsForTheResume) {
  holdForApproval();
  send(R"({"cmd":"pause","on":true})");
  donate("Pesan", "halo");
  donate("Polos", "");
  // Pesan came first but joins the pause only now, after Polos, which had no message to approve.
  // Hence two waiting, and the order Polos, Pesan on resume.
  send(R"({"cmd":"approve","id":")" + approvalIds().at(0) + R"("})");
  EXPECT_TRUE(pushed().empty());
  EXPECT_EQ(lastHeld(), R"(SR.onHeld({"approval":[],"paused":true,"waiting":2}))");
  send(R"({"cmd":"pause"})");  // toggles: resumes
  EXPECT_EQ(pushed(), (Lines{"Polos", "Pesan"})) << "in the order they joined the pause";
}

TEST_F(HeldAlerts, ARestartKeepsWhatWasHeldAndStaysPaused) {
  holdForApproval();
  send(R"({"cmd":"pause","on":true})");
  donate("Tunggu", "");
  donate("Tanya", "boleh?");
  const Lines ids = approvalIds();
  // Destroying the host drops its memory, so whatever the next one knows about held donations must
  // come from the files.
  host.reset();  // the window closed: the process ends

  startHost();
  // Only Tunggu is counted as waiting; Tanya is still in the approval list, which the next check
  // compares by id.
  EXPECT_NE(lastHeld().find(R"("paused":true,"waiting":1)"), std::string::npos)
      << "the pause is on again while donations wait for it";
  EXPECT_EQ(approvalIds(), ids);
  send(R"({"cmd":"pause","on":false})");
  send(R"({"cmd":"reject","id":")" + ids.at(0) + R"("})");
  EXPECT_EQ(pushed(), (Lines{"Tunggu", "!Tanya"}));
  host.reset();
  startHost();
  EXPECT_EQ(lastHeld(), R"(SR.onHeld({"approval":[],"paused":false,"waiting":0}))")
      << "what was handed on is gone from the files";
}

// send() and donate() run to completion one after the other, so this race cannot arise through
// them; the test calls hold() directly on a host that is not paused.
TEST_F(HeldAlerts, APauseHoldThatArrivesAfterTheResumeIsReleasedAtOnce) {
  // The pipeline saw the pause on; the resume finished before its hold arrived.
  host->state->services.hold->hold(
      host->state, AlertHold::Reason::Pause,
      {"0123456789abcdef0123456789abcdef", "tok", "https://api.test",
       R"({"amount":5000,"donator":"Telat","id":"0123456789abcdef0123456789abcdef","message":""})",
       1});
  // hold() was called outside send() and donate(), so the context has to be run here for the
  // release to happen.
  run();
  EXPECT_EQ(pushed(), Lines{"Telat"});
  EXPECT_EQ(lastHeld(), R"(SR.onHeld({"approval":[],"paused":false,"waiting":0}))");
}

TEST_F(HeldAlerts, ReplayPlaysTheNewestAlertAgainAsATestAndReadsItAgain) {
  send(R"({"cmd":"replay"})");  // nothing has played yet
  EXPECT_TRUE(pushed().empty());
  donate("Satu", "");
  donate("Dua", "halo");
  send(R"({"cmd":"replay"})");
  // The replay adds a third push, again of Dua, the newest, and not of Satu.
  EXPECT_EQ(pushed(), (Lines{"Satu", "Dua", "Dua"}));
  const std::string replayed = prefixed("push-begin").back();
  EXPECT_NE(replayed.find(R"("test":true)"), std::string::npos) << "stored and counted once";
  EXPECT_EQ(replayed.find(R"("id":)"), std::string::npos) << "no id: the service takes it anew";
  EXPECT_EQ(host->drainSpeech(), (Lines{"Satu", "Dua", "Dua"}));
  EXPECT_EQ(notified().size(), 2u) << "the streamer is not notified again";
}

// The second record is not JSON, yet it is still listed under its entry's id with zero and empty
// fields, so it can still be decided on. The count of 4 is passed in, not taken from the list of
// two.
TEST(HeldScript, ListsTheApprovalsWithTheirRecordsFields) {
  const std::vector<OutboxEntry> approval = {
      {"a1", "t", "api", R"({"amount":25000.0,"donator":"B\"udi","id":"a1","message":"hai"})", 1},
      {"b2", "t", "api", "not json", 2}};
  EXPECT_EQ(
      heldScript(approval, false, 4),
      R"(SR.onHeld({"approval":[{"amount":25000.0,"donator":"B\"udi","id":"a1","message":"hai"},)"
      R"({"amount":0.0,"donator":"","id":"b2","message":""}],"paused":false,"waiting":4}))");
}

}  // namespace
}  // namespace sorabel
