// The command bridge: sources, decoding, every command with its defaults, the session and
// stream-slot rules, overlapping restarts.
#include "bridge/command_bridge.h"
#include "donations/donation_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>

#include "base/json.h"
#include "base/unicode.h"
#include "fakes.h"
#include "host/runtime.h"
#include "host/status_report.h"

namespace sorabel {
namespace {

namespace asio = boost::asio;
using testing::Host;
using Lines = std::vector<std::string>;

// Commands run to completion on a single-threaded context driven by the test.
class Bridge : public ::testing::Test {
 protected:
  // Hands the command straight to handleCommand, past the source check and the decoding in
  // onIpcMessage. An exception from the command is rethrown out of io.run(), so it fails the test
  // instead of vanishing.
  void send(std::string_view text) {
    auto message = json::parse(text);
    ASSERT_TRUE(message) << text;
    asio::co_spawn(io, handleCommand(std::move(*message), host.state), [](std::exception_ptr e) {
      if (e)
        std::rethrow_exception(e);
    });
    run();
  }
  // A context that has run out of work stays stopped, and run() would then return at once;
  // restart() makes it usable for the next command.
  void run() {
    io.restart();
    io.run();
  }
  Lines events() const { return host.log->lines(); }
  // A listener on the skip signal, started now; true once a fire reached it.
  std::shared_ptr<bool> listenForSkip() {
    // The flag is shared because the coroutine may still be suspended in the context after the
    // caller has dropped its copy.
    auto woken = std::make_shared<bool>(false);
    asio::co_spawn(
        io,
        [this, woken]() -> asio::awaitable<void> {
          co_await host.state->skipSignal.wait();
          *woken = true;
        },
        asio::detached);
    // poll() runs the coroutine up to its wait and returns without blocking, so a skip sent next
    // finds it listening.
    io.poll();
    return woken;
  }

  // Declared before the host, which takes its executor, and therefore destroyed after it.
  asio::io_context io;
  Host host{io.get_executor()};
};

// ---- the source check

struct SourceCase {
  const char* uri;
  bool accepted;
};

TEST_F(Bridge, AcceptsOnlyDocumentsUnderTheHostOrigin) {
  // A source must begin with the origin exactly, closing slash included. That slash keeps out
  // "localhost.evil", a port and the "localhost@evil" form; the match is case-sensitive, and an
  // origin further along in the address does not count.
  const SourceCase cases[] = {
      {"sorabel://localhost/", true},
      {"sorabel://localhost/index.html?lang=en#home", true},
      {"sorabel://localhost", false},
      {"sorabel://localhost.evil/", false},
      {"sorabel://localhostx/", false},
      {"sorabel://localhost:8080/", false},
      {"sorabel://localhost@evil/", false},
      {"SORABEL://localhost/", false},
      {"http://sorabel.localhost/", false},
      {"https://evil.example/sorabel://localhost/", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // "speak" serves as the probe: its text reaches the speech queue only if the message was let
    // through. Draining the queue also clears it for the next row.
    onIpcMessage(R"({"cmd":"speak","text":"hi"})", c.uri, host.state);
    run();
    EXPECT_EQ(host.drainSpeech(), c.accepted ? Lines{"hi"} : Lines{}) << c.uri;
  }
}

TEST_F(Bridge, DropsTextThatIsNotAJsonObjectCommand) {
  // The source is the accepted origin, so only the text itself can be the reason for dropping a
  // message. A valid command followed by extra characters is refused as a whole.
  for (const char* text :
       {"{", R"({"cmd":"speak","text":"x"} trailing)", R"(["speak"])", R"("speak")", "", "null"}) {
    onIpcMessage(text, kHostOrigin, host.state);
    run();
  }
  EXPECT_TRUE(host.drainSpeech().empty());
  EXPECT_TRUE(events().empty());
}

// Every file of the JSON parsing suite goes through the real entry point: whatever it holds,
// nothing crashes or hangs, and since none of them names a command nothing happens.
TEST_F(Bridge, SurvivesTheJsonParsingSuite) {
  const std::filesystem::path folder =
      std::filesystem::path(SORABEL_SOURCE_DIR) / "../shared/testdata/jsontestsuite/test_parsing";
  if (!std::filesystem::is_directory(folder))
    GTEST_SKIP() << "JSON test suite not found at " << folder;
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    // Binary mode and a raw copy of the buffer hand over the bytes as they are on disk, malformed
    // ones included.
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    onIpcMessage(bytes.str(), "sorabel://localhost/", host.state);
    io.restart();
    // run_for() returns either when the work is done or when the time is up. Only in the first
    // case is the context stopped, which is how the next line tells a hang from a normal end.
    io.run_for(testing::kGenerousWait);
    ASSERT_TRUE(io.stopped()) << "hang on " << entry.path();
    ++files;
  }
  // Guards against an empty or incomplete folder, with which the loop would pass without having
  // tested much.
  EXPECT_GT(files, 100u);
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(host.drainSpeech().empty());
}

// ---- "session", "logout" and the stream slot

struct SessionCase {
  const char* name;
  std::vector<const char*> messages;
  Lines started;  // keys of the StreamClient tasks started, in order
  // Tasks still running after the last message; `started` also lists those that were replaced or
  // cancelled since.
  std::size_t running;
  Lines events;
  // The stored session is compared as it stands at the end, with `cfg` as JSON text.
  const char* token;
  const char* api;
  const char* streamKey;
  const char* cfg;
};

TEST_F(Bridge, SessionAndLogoutFollowTheSlotRules) {
  const std::string nokey = R"(SR.onStatus("nokey"))";
  // The session keeps the key as sent, and only the started task gets it trimmed: " k1\t" is
  // stored unchanged while the task runs with "k1". Changes are judged on the stored form, so
  // going from "k1" to " k1" restarts although both tasks use the same key.
  const SessionCase cases[] = {
      {"first hand-over starts a task with the trimmed key",
       {R"({"cmd":"session","token":"t","streamKey":" k1\t","api":"https://a.test"})"},
       {"k1"},
       1,
       {},
       "t",
       "https://a.test",
       " k1\t",
       "null"},
      {"same token and key: only api and cfg change, no restart, no status",
       {R"({"cmd":"session","token":"t","streamKey":"k1","cfg":{"a":1}})",
        R"({"cmd":"session","token":"t","streamKey":"k1","cfg":{"a":2},"api":"http://b/"})"},
       {"k1"},
       1,
       {},
       "t",
       "http://b",
       "k1",
       R"({"a":2})"},
      {"a key that differs only by spaces counts as changed",
       {R"({"cmd":"session","token":"t","streamKey":"k1"})",
        R"({"cmd":"session","token":"t","streamKey":" k1"})"},
       {"k1", "k1"},
       1,
       {},
       "t",
       kDefaultApiBase,
       " k1",
       "null"},
      {"a new token restarts",
       {R"({"cmd":"session","token":"t","streamKey":"k1"})",
        R"({"cmd":"session","token":"u","streamKey":"k1"})"},
       {"k1", "k1"},
       1,
       {},
       "u",
       kDefaultApiBase,
       "k1",
       "null"},
      {"a blank key with a token cancels and reports nokey",
       {R"({"cmd":"session","token":"t","streamKey":"k1"})",
        "{\"cmd\":\"session\",\"token\":\"t\",\"streamKey\":\" \\u3000\\u00a0\"}"},
       {"k1"},
       0,
       {nokey},
       "t",
       kDefaultApiBase,
       " \u3000\u00a0",
       "null"},
      {"an empty token cancels, starts nothing and reports nothing",
       {R"({"cmd":"session","token":"t","streamKey":"k1"})",
        R"({"cmd":"session","token":"","streamKey":"k2"})"},
       {"k1"},
       0,
       {},
       "",
       kDefaultApiBase,
       "k2",
       "null"},
      {"logout cancels and empties the session",
       {R"({"cmd":"session","token":"t","streamKey":"k1","api":"https://a","cfg":[]})",
        R"({"cmd":"logout"})"},
       {"k1"},
       0,
       {},
       "",
       "",
       "",
       "null"},
      {"after logout the same hand-over counts as changed and connects again",
       {R"({"cmd":"session","token":"t","streamKey":"k1"})", R"({"cmd":"logout"})",
        R"({"cmd":"session","token":"t","streamKey":"k1"})"},
       {"k1", "k1"},
       1,
       {},
       "t",
       kDefaultApiBase,
       "k1",
       "null"},
      {"mistyped members take their defaults; nothing changed, nothing happens",
       {R"({"cmd":"session","token":5,"streamKey":["k"],"api":7,"cfg":"x"})"},
       {},
       0,
       {},
       "",
       kDefaultApiBase,
       "",
       R"("x")"},
      {"every trailing slash goes",
       {R"({"cmd":"session","api":"https://a.test///"})"},
       {},
       0,
       {},
       "",
       "https://a.test",
       "",
       "null"},
      {"an api of slashes only is stored empty",
       {R"({"cmd":"session","api":"///"})"},
       {},
       0,
       {},
       "",
       "",
       "",
       "null"},
      {"a non-object message does nothing",
       {R"(["session"])", R"("logout")"},
       {},
       0,
       {},
       "",
       "",
       "",
       "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own context and host, so no session or running task carries over from the
    // row before.
    asio::io_context caseIo;
    Host caseHost(caseIo.get_executor());
    for (const char* m : c.messages) {
      // The messages are literals that parse, hence the unchecked dereference. With `detached` an
      // exception is dropped, so a throwing command would show only through the results compared
      // below. Running the context after each message keeps them strictly in order.
      asio::co_spawn(caseIo, handleCommand(*json::parse(m), caseHost.state), asio::detached);
      caseIo.restart();
      caseIo.run();
    }
    EXPECT_EQ(caseHost.stream->startedKeys(), c.started);
    EXPECT_EQ(caseHost.stream->running(), c.running);
    EXPECT_EQ(caseHost.log->lines(), c.events);
    const SessionState s = caseHost.state->sessionCopy();
    EXPECT_EQ(s.token, c.token);
    EXPECT_EQ(s.api, c.api);
    EXPECT_EQ(s.streamKey, c.streamKey);
    EXPECT_EQ(json::write(s.cfg), c.cfg);
  }
}

// With every outside service missing (the pipeline alone present), each command still runs to
// its end and does only what needs no service.
TEST_F(Bridge, WithoutServicesCommandsDoOnlyWhatNeedsNone) {
  Services services;
  services.pipeline = makeDonationPipeline();
  // This state replaces the fixture's own but writes to the same log, so events() still sees
  // whatever it posts.
  auto state = std::make_shared<HostState>(
      io.get_executor(), std::make_shared<testing::RecordingSink>(host.log), services);
  // The order matters. "session" comes first so that the skip commands have a token and stop only
  // for want of a service; "logout" comes last so that the empty token checked at the end is its
  // doing.
  for (const char* m : {R"({"cmd":"session","token":"t","streamKey":"k"})",
                        R"({"cmd":"test","d":{"amount":1}})", R"({"cmd":"mediaskip"})",
                        R"({"cmd":"skip"})", R"({"cmd":"notifTest"})", R"({"cmd":"voices"})",
                        R"({"cmd":"open","url":"https://example.com"})", R"({"cmd":"logout"})"}) {
    asio::co_spawn(io, handleCommand(*json::parse(m), state), [](std::exception_ptr e) {
      if (e)
        std::rethrow_exception(e);
    });
    run();
  }
  // This is the whole log: no status, no voice list, no push. The test alert passes the amount
  // through and fills the absent members with empty strings and false.
  EXPECT_EQ(events(), Lines{R"(SR.onDonation({"amount":1,"donator":"","media":false,)"
                            R"("message":"","test":true,"tts":""}))"});
  EXPECT_TRUE(state->sessionCopy().token.empty());
}

class ThrowingNotifier final : public Notifier {
 public:
  // The exception is thrown inside the running command, after the message has been accepted and
  // decoded.
  void showNotification(std::string, std::string) override { throw std::runtime_error("x"); }
};

TEST_F(Bridge, AFailingCommandIsSilent) {
  Services services;
  services.notifier = std::make_shared<ThrowingNotifier>();
  auto state = std::make_shared<HostState>(
      io.get_executor(), std::make_shared<testing::RecordingSink>(host.log), services);
  // Goes through onIpcMessage and not send(), because send() rethrows what a command throws, while
  // the real entry point has to swallow it.
  onIpcMessage(R"({"cmd":"notifTest"})", kHostOrigin, state);
  EXPECT_NO_THROW(run());
  EXPECT_TRUE(events().empty());
}

// ---- the other commands and their defaults

struct CommandCase {
  const char* message;
  // Whether a session with a token is in place before the command runs.
  bool signedIn;
  // What the fakes logged: notifications, opened addresses and the begin and end of each push.
  Lines events;
  Lines spoken;
};

TEST_F(Bridge, CommandsReadTheirMembersWithDefaults) {
  // The push lines carry the token, the API base and the JSON body, so they also show that the
  // session's values are the ones used.
  const std::string mediaskip = R"(push-begin tok https://api.test {"kind":"mediaskip"})";
  const std::string skip = R"(push-begin tok https://api.test {"kind":"skip"})";
  const CommandCase cases[] = {
      {R"({"cmd":"speak","text":"halo"})", false, {}, {"halo"}},
      {R"({"cmd":"speak"})", false, {}, {""}},
      {R"({"cmd":"speak","text":5})", false, {}, {""}},
      {R"({"cmd":"notifTest","title":"A <b>","body":"B & C"})", false, {"notify A <b>|B & C"}, {}},
      {R"({"cmd":"notifTest","body":7})", false, {"notify |"}, {}},
      {R"({"cmd":"mediaskip"})", true, {mediaskip, "push-end"}, {}},
      {R"({"cmd":"mediaskip"})", false, {}, {}},
      {R"({"cmd":"skip"})", true, {skip, "push-end"}, {}},
      {R"({"cmd":"skip"})", false, {}, {}},
      {R"({"cmd":"test","d":5})", true, {}, {}},
      {R"({"cmd":"test","d":"x"})", true, {}, {}},
      {R"({"cmd":"open","url":"https://example.com/a b"})",
       false,
       {"open https://example.com/a b"},
       {}},
      {R"({"cmd":"open","url":"http://example.com"})", false, {"open http://example.com"}, {}},
      {R"({"cmd":"open","url":"mailto:a@example.com"})", false, {"open mailto:a@example.com"}, {}},
      {R"({"cmd":"open","url":"HTTPS://example.com"})", false, {}, {}},
      {R"j({"cmd":"open","url":"javascript:alert(1)"})j", false, {}, {}},
      {R"({"cmd":"open","url":"file:///etc/passwd"})", false, {}, {}},
      {R"({"cmd":"open","url":" https://example.com"})", false, {}, {}},
      {R"({"cmd":"open","url":["https://example.com"]})", false, {}, {}},
      {R"({"cmd":"open"})", false, {}, {}},
      {R"({"cmd":"Speak","text":"x"})", false, {}, {}},
      {R"({"cmd":"speak ","text":"x"})", false, {}, {}},
      {R"({"cmd":5,"text":"x"})", false, {}, {}},
      {R"({"text":"x"})", false, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    asio::io_context caseIo;
    Host caseHost(caseIo.get_executor());
    // Sets the session directly, because the "session" command would also start a stream task.
    if (c.signedIn)
      caseHost.state->setSession({"tok", "https://api.test", "k", nullptr});
    asio::co_spawn(caseIo, handleCommand(*json::parse(c.message), caseHost.state), asio::detached);
    caseIo.run();
    EXPECT_EQ(caseHost.log->lines(), c.events);
    EXPECT_EQ(caseHost.drainSpeech(), c.spoken);
  }
}

TEST_F(Bridge, TestAlertsAreMarkedAsTestsWhateverThePageSent) {
  // A missing or null "d" gives a blank alert, unlike a number or a string in its place, which the
  // table above expects to do nothing.
  send(R"({"cmd":"test"})");
  send(R"({"cmd":"test","d":null})");
  // The page's "test":false, its speech text and its media are all overridden; only the donator
  // and the amount survive.
  send(R"({"cmd":"test","d":{"donator":"A","amount":5,"test":false,"tts":"x","media":{"u":1}}})");
  const Lines expected = {
      R"(SR.onDonation({"donator":"","media":false,"message":"","test":true,"tts":""}))",
      R"(SR.onDonation({"donator":"","media":false,"message":"","test":true,"tts":""}))",
      R"(SR.onDonation({"amount":5,"donator":"A","media":false,"message":"","test":true,"tts":""}))",
  };
  Lines donations;
  // This host has its services, so the log may hold other lines, such as notifications; only the
  // alerts are compared.
  for (const auto& e : events())
    if (e.starts_with("SR.onDonation"))
      donations.push_back(e);
  EXPECT_EQ(donations, expected);
}

TEST_F(Bridge, SkipStopsTheUtteranceEvenWhenSignedOut) {
  // The listener has to be waiting before the command is sent, since it reports only a fire that
  // reaches it.
  const auto woken = listenForSkip();
  send(R"({"cmd":"skip"})");
  EXPECT_TRUE(*woken);
  EXPECT_TRUE(events().empty()) << "no push without a token";
}

// ---- the speech queue's bound, "skipAll" and the report to the page

TEST(SpeechQueueLimit, IsReadFromTheSettingsWithTheDefaultForBrokenValues) {
  // Zero is a valid limit and not a request for the default. Numeric strings count, fractions are
  // cut off (7.9 gives 7), negative or unreadable values give the default, and 1e300 is capped at
  // 1000000000 instead of overflowing the conversion.
  const struct {
    const char* cfg;
    std::size_t limit;
  } cases[] = {
      {"null", kDefaultSpeechQueueLimit},
      {"{}", kDefaultSpeechQueueLimit},
      {R"({"ttsQueueMax":5})", 5},
      {R"({"ttsQueueMax":0})", 0},
      {R"({"ttsQueueMax":"7"})", 7},
      {R"({"ttsQueueMax":7.9})", 7},
      {R"({"ttsQueueMax":-3})", kDefaultSpeechQueueLimit},
      {R"({"ttsQueueMax":"nan"})", kDefaultSpeechQueueLimit},
      {R"({"ttsQueueMax":"lots"})", kDefaultSpeechQueueLimit},
      {R"({"ttsQueueMax":1e300})", 1000000000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(speechQueueLimitFrom(*json::parse(c.cfg)), c.limit) << c.cfg;
}

// Speech reports of the page, as {waiting, dropped} pairs.
std::vector<std::pair<std::size_t, std::uint64_t>> speechReports(const Lines& events) {
  std::vector<std::pair<std::size_t, std::uint64_t>> reports;
  constexpr std::string_view kOpen = "SR.onSpeechQueue(";
  for (const auto& e : events) {
    if (!e.starts_with(kOpen))
      continue;
    // Cuts the call down to its argument. The opening is 17 characters long, so the first substr
    // leaves the JSON and the closing bracket, and the second takes one character less to drop
    // that bracket.
    const auto counts = json::parse(
        std::string_view(e).substr(kOpen.size()).substr(0, e.size() - kOpen.size() - 1));
    // ASSERT_TRUE would not compile in a function that returns a value, so the check is followed
    // by an `if` that avoids reading an empty result.
    EXPECT_TRUE(counts) << e;
    if (counts)
      reports.emplace_back(counts->at("waiting").to_number<std::size_t>(),
                           counts->at("dropped").to_number<std::uint64_t>());
  }
  return reports;
}

TEST_F(Bridge, ABurstOfDonationsStaysWithinTheSpeechBoundAndSkipAllEmptiesIt) {
  reportSpeechQueue(*host.state);
  // "ttsMode" and the template make each donation produce a line of speech. The stream key is
  // empty, so no stream task starts and the donations come only from the loop below.
  send(R"({"cmd":"session","token":"tok","api":"https://api.test","streamKey":"",)"
       R"("cfg":{"ttsMode":"windows","ttsTemplate":"{nama}"}})");
  // All 500 are spawned before the context runs and the flood clock stands still meanwhile, so
  // they count as one burst.
  for (int i = 0; i < 500; ++i) {
    auto d = json::parse(R"({"donator":"D)" + std::to_string(i) + R"(","amount":1000})");
    host.state->services.pipeline->spawn(host.state, d->as_object());
  }
  run();
  auto reports = speechReports(events());
  ASSERT_FALSE(reports.empty());
  for (const auto& [waiting, dropped] : reports)
    EXPECT_LE(waiting, kDefaultSpeechQueueLimit);
  // Every donation is accounted for: 20 wait and 480 were dropped, which makes 500. The literal 20
  // also pins the default limit.
  EXPECT_EQ(reports.back(), (std::pair<std::size_t, std::uint64_t>{20, 480}))
      << "the page's count is the queue's";
  // Reads the log anew on each call, because advancing the clock below adds a line.
  auto notifications = [&] {
    Lines n;
    for (const auto& e : events())
      if (e.starts_with("notify "))
        n.push_back(e);
    return n;
  };
  // Five donations are announced one by one, and the other 495 are held back for a single summary.
  EXPECT_EQ(notifications().size(), 5u);
  // Moving the fake clock is enough to post the summary; the context is not run again before the
  // check.
  host.floodClock.advance(std::chrono::seconds(10));
  ASSERT_EQ(notifications().size(), 6u);
  EXPECT_EQ(notifications().back(),
            "notify …dan 495 sawer lainnya|Semuanya ada di daftar sawer Sorabel.");

  const auto woken = listenForSkip();
  send(R"({"cmd":"skipAll"})");
  EXPECT_TRUE(*woken) << "the utterance being spoken ends too";
  // Lines removed by "skipAll" do not count as dropped, so the total stays at 480 while the
  // waiting count falls to 0.
  EXPECT_EQ(speechReports(events()).back(), (std::pair<std::size_t, std::uint64_t>{0, 480}));
  EXPECT_TRUE(host.drainSpeech().empty());
}

TEST_F(Bridge, MuteKeepsNothingStopsTheUtteranceAndTellsThePage) {
  send(R"({"cmd":"session","token":"t","cfg":{"ttsMode":"windows"}})");
  // One line is already waiting, so the test can tell whether muting also clears what was queued
  // before it.
  host.state->speechQueue->push("waiting");
  const auto woken = listenForSkip();
  // Without "on" the command mutes; only the explicit false below lifts it.
  send(R"({"cmd":"mute"})");
  EXPECT_TRUE(*woken) << "the utterance being spoken ends";
  EXPECT_TRUE(host.state->speechQueue->muted());
  send(R"({"cmd":"speak","text":"while muted"})");
  send(R"({"cmd":"test","d":{"donator":"A","amount":1}})");
  EXPECT_EQ(host.state->speechQueue->counts(), (SpeechQueueCounts{0, 0}))
      << "nothing of the muted time is kept, and nothing counts as dropped";
  send(R"({"cmd":"mute","on":true})");  // setting it again keeps it muted
  send(R"({"cmd":"mute","on":false})");
  send(R"({"cmd":"speak","text":"after"})");
  send(R"({"cmd":"test","d":{"donator":"A","amount":1}})");
  // Only the lines sent after unmuting are left, so neither "waiting" nor "while muted" comes back
  // later.
  EXPECT_EQ(host.drainSpeech(), (Lines{"after", "A nyawer 1 rupiah. "}));
  Lines muted;
  for (const auto& e : events())
    if (e.starts_with("SR.onMuted("))
      muted.push_back(e);
  // Three reports for three commands: the second "mute" is reported although it changed nothing.
  EXPECT_EQ(muted, (Lines{"SR.onMuted(true)", "SR.onMuted(true)", "SR.onMuted(false)"}));
}

TEST_F(Bridge, TheSessionSetsTheSpeechBoundAndLogoutRestoresTheDefault) {
  // Eight lines fit under the default limit, so nothing has been dropped before the session lowers
  // it.
  for (int i = 0; i < 8; ++i)
    host.state->speechQueue->push(std::to_string(i));
  send(R"({"cmd":"session","token":"t","cfg":{"ttsQueueMax":3}})");
  // Lowering the limit trims the queue at once and from its old end: of "0" to "7" the first five
  // go, which gives 3 waiting and 5 dropped.
  EXPECT_EQ(host.state->speechQueue->counts(), (SpeechQueueCounts{3, 5}));
  send(R"({"cmd":"session","token":"t","cfg":{"ttsQueueMax":0}})");
  EXPECT_EQ(host.state->speechQueue->limit(), 0u);
  send(R"({"cmd":"logout"})");
  EXPECT_EQ(host.state->speechQueue->limit(), kDefaultSpeechQueueLimit);
  // The same three lines are still there, so neither the limit of 0 nor the logout emptied the
  // queue.
  EXPECT_EQ(host.drainSpeech(), (Lines{"5", "6", "7"}));
}

// ---- "voices"

TEST(VoiceLines, AreDecodedSplitTrimmedAndFiltered) {
  // Invalid UTF-8 becomes U+FFFD, one for a stray byte and one for a sequence cut short. Trimming
  // covers Unicode spaces such as U+2003 and U+00A0, but spaces around the bar inside a line stay.
  // The last literal is split because the "C" would otherwise be read as part of the hex escape
  // before it.
  const struct {
    std::string_view output;
    Lines voices;
  } cases[] = {
      {"A|id-ID\r\n\r\nB|en-US\r\n", {"A|id-ID", "B|en-US"}},
      {"", {}},
      {"\n \t\r\n\n", {}},
      {"  Microsoft Andika | id-ID  \nlast without newline",
       {"Microsoft Andika | id-ID", "last without newline"}},
      {"\xff|id-ID\nok\xe2\x80|x", {"\xef\xbf\xbd|id-ID", "ok\xef\xbf\xbd|x"}},
      {"\xe2\x80\x83"
       "C|id-ID"
       "\xc2\xa0\n",
       {"C|id-ID"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parseVoiceLines(c.output), c.voices) << c.output;
}

TEST(VoicesCommand, PostsTheListOrAnEmptyArray) {
  // No output at all and output without a single voice both post an empty array, so the page gets
  // an answer in either case. Quotes and backslashes in a name must be escaped in the posted
  // script.
  const struct {
    std::optional<std::string> output;
    std::string script;
  } cases[] = {
      {"A|id-ID\r\n\r\nB|en-US\r\n", R"(SR.onVoices(["A|id-ID","B|en-US"]))"},
      {std::nullopt, "SR.onVoices([])"},
      {"\r\n", "SR.onVoices([])"},
      {"Q \"x\"\\|id\n", R"(SR.onVoices(["Q \"x\"\\|id"]))"},
  };
  for (const auto& c : cases) {
    asio::io_context io;
    Host host(io.get_executor(), PushOutcome::Delivered, false, c.output);
    asio::co_spawn(io, handleCommand(*json::parse(R"({"cmd":"voices"})"), host.state),
                   asio::detached);
    io.run();
    EXPECT_EQ(host.log->lines(), Lines{c.script});
  }
}

TEST(StatusReport, IsOneJsonStringArgument) {
  asio::io_context io;
  Host host(io.get_executor());
  // The log is read without running the context, so reportStatus has to post before it returns.
  reportStatus(*host.state, "connected");
  reportStatus(*host.state, "a\"b\\c");
  EXPECT_EQ(host.log->lines(), (Lines{R"(SR.onStatus("connected"))", R"(SR.onStatus("a\"b\\c"))"}));
}

// ---- overlapping restarts on the real runtime

// Many sessions and logouts at once. Afterwards a task runs exactly when the final session asks
// for one, with its key; and no replaced task posted anything after a later task's first
// status, which each fake task checks on its strand right before every post.
TEST(Restarts, OverlappingOnesLeaveOneRightSurvivorAndNoStaleStatus) {
  Runtime runtime;
  // The fixed seed gives the same commands in each run; what varies is how the runtime interleaves
  // them.
  std::mt19937 random(7);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Host host(runtime.executor(), PushOutcome::Delivered, /*emitStatuses=*/true);
    // The completion handlers use these by reference from the runtime's side while the test waits,
    // hence the lock around the counter.
    std::mutex m;
    std::condition_variable cv;
    int finished = 0;
    constexpr int kCommands = 40;
    for (int i = 0; i < kCommands; ++i) {
      std::string message;
      // Three of the six outcomes end without a task: a logout, a blank key and an empty token.
      // The other three ask for one, with a key made from `i`, so each such session differs from
      // the others and has to restart the stream.
      switch (random() % 6) {
        case 0:
          message = R"({"cmd":"logout"})";
          break;
        case 1:
          message = R"({"cmd":"session","token":"t","streamKey":"  "})";
          break;
        case 2:
          message = R"({"cmd":"session","token":"","streamKey":"x"})";
          break;
        default:
          message = R"({"cmd":"session","token":"t","streamKey":"k)" + std::to_string(i) + "\"}";
      }
      // Nothing waits between the spawns, so the commands can overlap and finish in another order
      // than they were sent.
      asio::co_spawn(runtime.executor(), handleCommand(*json::parse(message), host.state),
                     [&](std::exception_ptr) {
                       std::lock_guard lock(m);
                       ++finished;
                       // Notifying under the lock keeps the waiter from returning, and `cv` from
                       // going out of scope, while notify_all() is still at work.
                       cv.notify_all();
                     });
    }
    {
      std::unique_lock lock(m);
      ASSERT_TRUE(cv.wait_for(lock, testing::kGenerousWait, [&] { return finished == kCommands; }));
    }

    // Which command took effect last is not known beforehand, so the expectation is derived from
    // the session left behind and not from the messages.
    const SessionState last = host.state->sessionCopy();
    const std::string key(unicode::trim(last.streamKey));
    const bool wanted = !last.token.empty() && !key.empty();
    // These are positions in startedKeys(), so running[0] serves below both to look up the task's
    // key and to build its log prefix.
    const auto running = host.stream->runningTasks();
    ASSERT_EQ(running.size(), wanted ? 1u : 0u);
    if (wanted) {
      EXPECT_EQ(host.stream->startedKeys()[running[0]], key);
      // Let the survivor post a little before it is stopped.
      const std::string connected = "T" + std::to_string(running[0]) + ":connected";
      ASSERT_TRUE(host.log->waitUntil(
          [&](const Lines& l) { return std::count(l.begin(), l.end(), connected) > 2; }));
    }
    // The test thread blocks on the future until the logout has run. The wait's result is not
    // looked at; the count on the next line shows whether the task has ended.
    asio::co_spawn(runtime.executor(),
                   handleCommand(*json::parse(R"({"cmd":"logout"})"), host.state), asio::use_future)
        .wait_for(testing::kGenerousWait);
    EXPECT_EQ(host.stream->running(), 0u);

    const Lines events = host.log->lines();
    // Positions are indexes into the log. With T0 at 0 and 1 and T1 starting at 2, the spans are
    // {0,1} and {2,2} and 1 < 2 holds; another T0 line at 3 would stretch the first to {0,3} and
    // fail.
    std::map<std::size_t, std::pair<std::size_t, std::size_t>> span;  // task -> first, last
    for (std::size_t i = 0; i < events.size(); ++i) {
      // Lines of the fake tasks start with "T"; the host's own posts, such as the nokey status,
      // are passed over.
      if (!events[i].starts_with("T"))
        continue;
      // stoul stops at the colon, so "T12:connecting" gives task 12.
      const std::size_t task = std::stoul(events[i].substr(1));
      // try_emplace leaves an existing entry alone, so the first position stays fixed and only the
      // last one moves on.
      auto [it, fresh] = span.try_emplace(task, i, i);
      if (fresh) {
        EXPECT_TRUE(events[i].ends_with(":connecting"));
      } else {
        it->second.second = i;
      }
    }
    for (const auto& [older, olderSpan] : span) {
      // Each pair is checked, not just neighbours. A task that was replaced before it posted
      // anything has no span and drops out of the comparison.
      for (const auto& [newer, newerSpan] : span) {
        if (newer > older) {
          EXPECT_LT(olderSpan.second, newerSpan.first)
              << "task " << older << " posted after task " << newer << " began";
        }
      }
    }
  }
}

}  // namespace
}  // namespace sorabel
