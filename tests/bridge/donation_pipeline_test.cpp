// The donation pipeline: its order, the minimum, the push, the notification and the speech.
#include "donations/donation_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <regex>
#include <stdexcept>

#include "base/json.h"
#include "fakes.h"

namespace sorabel {
namespace {

namespace asio = boost::asio;
using testing::Host;
using Lines = std::vector<std::string>;

// What one run leaves behind. Speech goes through the host's own queue and not through the shared
// log, so its place among the events can't be read from an Outcome.
struct Outcome {
  Lines events;  // page scripts, pushes and notifications, in order
  Lines spoken;
};

// Each real donation's random id, written as "<id>" so that the rest compares exactly.
Lines withoutIds(Lines lines) {
  // Matches exactly 32 lowercase hex digits. An id of another length or case stays in the line,
  // and the exact comparisons below then fail.
  static const std::regex id(R"("id":"[0-9a-f]{32}")");
  for (auto& line : lines)
    line = std::regex_replace(line, id, R"("id":"<id>")");
  return lines;
}

// Plays one donation to its end on the calling thread, with a fresh host per call so that no state
// carries over between cases. Both texts must be valid JSON and the donation an object, since the
// parse results are dereferenced unchecked. The settings may be JSON null.
Outcome runPipeline(std::string_view cfg, std::string_view donation,
                    PushOutcome push = PushOutcome::Delivered, std::string token = "tok") {
  asio::io_context io;
  Host host(io.get_executor(), push);
  host.state->setSession({std::move(token), "https://api.test", "key", *json::parse(cfg)});
  // The detached token drops an exception that escapes the coroutine, so such a failure shows up
  // here just as missing lines.
  asio::co_spawn(io, handleDonation(host.state, json::parse(donation)->as_object()),
                 asio::detached);
  io.run();
  // Both are read after io.run() has returned, when the coroutine has no work left and the lists
  // are final.
  return {withoutIds(host.log->lines()), host.drainSpeech()};
}

std::size_t countPrefix(const Lines& lines, std::string_view prefix) {
  return std::count_if(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.starts_with(prefix); });
}

TEST(DonationPipeline, ShowsPushesNotifiesAndSpeaksInThatOrder) {
  const auto out =
      runPipeline(R"({"ttsMode":"windows","badWords":"Bodoh"})",
                  R"({"donator":"Budi","amount":25000.0,"message":"kamu BODOH! sekali","tts":"",
          "media":false,"test":false,"extra":{"z":1,"a":"/é"}})");
  // Members come out sorted by name, also inside "extra", and 25000.0 keeps its decimal. The new
  // id takes its sorted place between "extra" and "media".
  const std::string record =
      R"({"amount":25000.0,"donator":"Budi","extra":{"a":"/é","z":1},"id":"<id>","media":false,)"
      R"("message":"kamu ****** sekali","test":false,"tts":""})";
  // The page and the push receive the same record, and the push wraps it as "data" beside a
  // "kind". The notification comes after the push has ended. Its amount is grouped with dots, so
  // 25000.0 reads Rp25.000.
  EXPECT_EQ(out.events,
            (Lines{
                "SR.onDonation(" + record + ")",
                R"(push-begin tok https://api.test {"data":)" + record + R"(,"kind":"donation"})",
                "push-end",
                "notify Budi nyawer Rp25.000|kamu ****** sekali",
            }));
  EXPECT_EQ(out.spoken, Lines{"Budi nyawer 25.000 rupiah. kamu ****** sekali"});
}

// The mask is six stars whatever the length: "BODOH!" has six characters and "anjingnya" nine, yet
// both become "******". Matching ignores case, and the whole word goes, with its suffix or
// punctuation.
TEST(DonationPipeline, CensorsNameAndMessageEverywhere) {
  // The word list is split at commas and its entries are trimmed, so " Anjing " still matches. The
  // blank entry between the commas must match nothing, or "si", "Dasar" and "ok" could be masked
  // too.
  const auto out =
      runPipeline(R"({"badWords":" Anjing , ,bodoh","notifTitle":"{nama}","notifBody":"{pesan}"})",
                  R"({"donator":"si anjingnya","message":"Dasar BODOH! ok","amount":1})");
  // Fatal on purpose: the checks below index into the list.
  ASSERT_EQ(out.events.size(), 4u);
  EXPECT_EQ(
      out.events[0],
      R"(SR.onDonation({"amount":1,"donator":"si ******","id":"<id>","message":"Dasar ****** ok"}))");
  EXPECT_NE(out.events[1].find(R"("donator":"si ******","id":"<id>","message":"Dasar ****** ok")"),
            std::string::npos);
  EXPECT_EQ(out.events[3], "notify si ******|Dasar ****** ok");
}

struct GateCase {
  const char* name;
  const char* cfg;
  const char* donation;
  bool goesOn;  // pushed, notified and spoken
};

// The page script is expected for every case. The minimum gates what follows it: push,
// notification and speech.
TEST(DonationPipeline, TheMinimumStopsOnlySmallerRealDonations) {
  // The comparison is strict, so 10000.0 against 10000 goes on. The text "10.000" is read with a
  // decimal point as 10, and 5000 passes it. No amount is smaller than nan, so that minimum stops
  // nothing. An amount given as text counts as 0, and 0 is below 50. The exemption for tests needs
  // a JSON true; the text "true" does not earn it.
  const GateCase cases[] = {
      {"real below the minimum", R"({"minAmount":10000})", R"({"amount":5000})", false},
      {"test below the minimum", R"({"minAmount":10000})", R"({"amount":5000,"test":true})", true},
      {"test flag that is not true", R"({"minAmount":10000})", R"({"amount":5000,"test":"true"})",
       false},
      {"equal to the minimum", R"({"minAmount":10000})", R"({"amount":10000.0})", true},
      {"minimum as text", R"({"minAmount":"10000"})", R"({"amount":5000})", false},
      {"minimum 10.000 reads as 10", R"({"minAmount":"10.000"})", R"({"amount":5000})", true},
      {"minimum nan lets everything on", R"({"minAmount":"nan"})", R"({"amount":1})", true},
      {"amount as text reads as 0", R"({"minAmount":50})", R"({"amount":"100"})", false},
      {"no settings at all", "null", R"({})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string cfg = c.cfg;
    // Swaps the closing brace for one more member, so {"minAmount":50} becomes
    // {"minAmount":50,"ttsMode":"windows"}. The text "null" has no brace to replace and stays as
    // it is.
    if (cfg != "null")
      cfg.replace(cfg.size() - 1, 1, R"(,"ttsMode":"windows"})");
    const auto out = runPipeline(cfg, c.donation);
    EXPECT_EQ(countPrefix(out.events, "SR.onDonation("), 1u);
    EXPECT_EQ(countPrefix(out.events, "push-begin"), c.goesOn ? 1u : 0u);
    EXPECT_EQ(countPrefix(out.events, "notify"), c.goesOn ? 1u : 0u);
    // Without settings no speech mode is chosen, so that case is pushed and notified but stays
    // silent.
    EXPECT_EQ(out.spoken.size(), c.goesOn && cfg != "null" ? 1u : 0u);
  }
}

TEST(DonationPipeline, AFailedPushIsReportedOnceAndTheRestGoesOn) {
  // NotSent ends as quietly as Delivered; Failed alone adds the page's failure script. In the last
  // case the empty token means the client is not called at all, so there is neither "push-end" nor
  // a report, although the client was set to fail. The donation has no message, so "{pesan}x"
  // gives the body "x".
  const struct {
    PushOutcome push;
    std::string token;
    Lines events;
  } cases[] = {
      {PushOutcome::Failed, "tok", {"push-end", "SR.onPushFail()", "notify A nyawer Rp5|x"}},
      {PushOutcome::Delivered, "tok", {"push-end", "notify A nyawer Rp5|x"}},
      {PushOutcome::NotSent, "tok", {"push-end", "notify A nyawer Rp5|x"}},
      {PushOutcome::Failed, "", {"notify A nyawer Rp5|x"}},
  };
  for (const auto& c : cases) {
    const auto out = runPipeline(R"({"ttsMode":"windows","notifBody":"{pesan}x"})",
                                 R"({"donator":"A","amount":5})", c.push, c.token);
    // Drops the two lines that carry the whole record. A skipped push still shows, because its
    // "push-end" is missing too.
    Lines tail;
    for (const auto& e : out.events)
      if (!e.starts_with("SR.onDonation") && !e.starts_with("push-begin"))
        tail.push_back(e);
    EXPECT_EQ(tail, c.events);
    EXPECT_EQ(out.spoken.size(), 1u);
  }
}

TEST(DonationPipeline, APushClientThatThrowsCountsAsFailed) {
  asio::io_context io;
  Host host(io.get_executor());
  // The nullptr makes the settings JSON null, so the default texts apply.
  host.state->setSession({"tok", "https://api.test", "key", nullptr});
  // The fake calls this between its two log lines, so the throw leaves "push-begin" without a
  // "push-end".
  host.push->duringPush = [] { throw std::runtime_error("broken client"); };
  asio::co_spawn(io, handleDonation(host.state, json::parse(R"({"donator":"A"})")->as_object()),
                 asio::detached);
  io.run();
  const Lines events = host.log->lines();
  // The four are the page script, "push-begin", the failure script and the notification, which
  // puts the failure at index 2. The missing amount reads as Rp0.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[2], "SR.onPushFail()");
  EXPECT_TRUE(events[3].starts_with("notify A nyawer Rp0|"));
}

TEST(DonationPipeline, NotificationFollowsItsSettings) {
  const std::string dash = "\xE2\x80\x94";
  // Nothing but a JSON false turns notifications off; "false" and 0 leave them on. The dash
  // replaces a body that is blank or whose message is just a link. Other text keeps its outer
  // spaces, as " m " shows, and an empty title stays empty. Templates that are not text, such as 7
  // or ["x"], give way to the default ones.
  const struct {
    const char* cfg;
    const char* donation;
    Lines notifications;
  } cases[] = {
      {"null",
       R"({"donator":"Penonton","amount":10000,"message":"halo"})",
       {"notify Penonton nyawer Rp10.000|halo"}},
      {R"({"notif":false})", R"({"donator":"A","amount":1})", {}},
      {R"({"notif":"false"})", R"({"donator":"A","amount":1})", {"notify A nyawer Rp1|" + dash}},
      {R"({"notif":0})", R"({"donator":"A","amount":1})", {"notify A nyawer Rp1|" + dash}},
      {R"({"notifBody":" "})",
       R"({"donator":"A","amount":1,"message":"m"})",
       {"notify A nyawer Rp1|" + dash}},
      {R"({"notifBody":"{pesan}"})",
       R"({"donator":"A","amount":1,"message":"https://x.y"})",
       {"notify A nyawer Rp1|" + dash}},
      {R"({"notifTitle":"","notifBody":" {pesan} "})", R"({"message":"m"})", {"notify | m "}},
      {R"({"notifTitle":7,"notifBody":["x"]})",
       R"({"donator":"A","amount":1,"message":"m"})",
       {"notify A nyawer Rp1|m"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cfg);
    const auto out = runPipeline(c.cfg, c.donation);
    Lines notifications;
    for (const auto& e : out.events)
      if (e.starts_with("notify"))
        notifications.push_back(e);
    EXPECT_EQ(notifications, c.notifications);
  }
}

TEST(DonationPipeline, SpeechFollowsItsSettings) {
  // Ten characters more than the default limit of 200, so the default cut is visible. With no
  // white space, trimming can't blur the count.
  std::string text;  // 210 characters, no white space
  for (int i = 0; i < 21; ++i)
    text += "abcdefghij";
  // What the template "<{pesan}>" should speak when n characters of the message survive.
  auto kept = [&](std::size_t n) { return "<" + text.substr(0, n) + ">"; };
  // The mode must be exactly "windows", in lower case. An amount equal to ttsMinAmount is spoken,
  // but nan as that minimum silences the donation, whereas nan as minAmount stops nothing. The
  // character limit cuts the message and not the sentence: a limit of 4 leaves "abcd" after the
  // full introduction. A missing or unreadable limit means 200; zero, negative and nan mean 0;
  // 20.9 is cut to 20; 1e300 keeps all 210. An empty template still queues one empty text.
  const struct {
    std::string cfg;
    int amount;
    Lines spoken;
  } cases[] = {
      {R"({"ttsMode":"Windows"})", 1, {}},
      {R"({"ttsMode":"saweria"})", 1, {}},
      {R"({"ttsMode":"mati"})", 1, {}},
      {R"({"ttsMode":"windows","ttsMinAmount":20000})", 10000, {}},
      {R"({"ttsMode":"windows","ttsMinAmount":20000,"ttsMaxChars":4})",
       20000,
       {"A nyawer 20.000 rupiah. abcd"}},
      {R"({"ttsMode":"windows","ttsMinAmount":"nan"})", 1, {}},
      {R"({"ttsMode":"windows","ttsTemplate":"<{pesan}>"})", 1, {kept(200)}},
      {R"({"ttsMode":"windows","ttsTemplate":"<{pesan}>","ttsMaxChars":"lots"})", 1, {kept(200)}},
      {R"({"ttsMode":"windows","ttsTemplate":"<{pesan}>","ttsMaxChars":0})", 1, {kept(0)}},
      {R"({"ttsMode":"windows","ttsTemplate":"<{pesan}>","ttsMaxChars":-5})", 1, {kept(0)}},
      {R"({"ttsMode":"windows","ttsTemplate":"<{pesan}>","ttsMaxChars":"nan"})", 1, {kept(0)}},
      {R"({"ttsMode":"windows","ttsTemplate":"<{pesan}>","ttsMaxChars":20.9})", 1, {kept(20)}},
      {R"({"ttsMode":"windows","ttsTemplate":"<{pesan}>","ttsMaxChars":"3"})", 1, {kept(3)}},
      {R"({"ttsMode":"windows","ttsTemplate":"<{pesan}>","ttsMaxChars":1e300})", 1, {kept(210)}},
      {R"({"ttsMode":"windows","ttsTemplate":""})", 1, {""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cfg);
    // Although this is a test donation, ttsMinAmount still applies: 10000 against 20000 is not
    // spoken. The message holds letters alone, so it needs no JSON escaping.
    const std::string donation = R"({"donator":"A","test":true,"amount":)" +
                                 std::to_string(c.amount) + R"(,"message":")" + text + "\"}";
    EXPECT_EQ(runPipeline(c.cfg, donation).spoken, c.spoken);
  }
}

// The settings are read once, when the donation arrives; a change during the push does not
// reach this donation's notification or speech.
TEST(DonationPipeline, UsesTheSessionAsItWasWhenTheDonationArrived) {
  asio::io_context io;
  Host host(io.get_executor());
  host.state->setSession(
      {"tok", "https://api.test", "key",
       *json::parse(R"({"notifTitle":"old","ttsMode":"windows","ttsTemplate":"old"})")});
  // Replaces the session while the pipeline waits for its push. The new one turns notifications
  // off and names no speech mode, so reading the settings again would lose both expected results.
  host.push->duringPush = [&] {
    host.state->setSession({"", "", "", *json::parse(R"({"notifTitle":"new","notif":false})")});
  };
  asio::co_spawn(io, handleDonation(host.state, json::parse(R"({"amount":1})")->as_object()),
                 asio::detached);
  io.run();
  EXPECT_EQ(countPrefix(host.log->lines(), "notify old|"), 1u);
  EXPECT_EQ(host.drainSpeech(), Lines{"old"});
}

// The stream gives no id, and two donations may be alike in every member: each real one gets
// an id of its own at receipt (whatever id it came with); a test alert gets none.
TEST(DonationPipeline, EveryRealDonationGetsAFreshId) {
  asio::io_context io;
  Host host(io.get_executor());
  const char* same = R"({"donator":"A","amount":1,"id":"from-outside"})";
  spawnDonation(host.state, json::parse(same)->as_object());
  spawnDonation(host.state, json::parse(same)->as_object());
  spawnDonation(host.state, json::parse(R"({"donator":"T","test":true})")->as_object());
  io.run();
  // The delimiter "re" is needed because the pattern itself contains a parenthesis followed by a
  // quote, which would end a plain raw string early.
  static const std::regex id(R"re("id":"([0-9a-f]{32})")re");
  std::vector<std::string> ids;
  for (const auto& line : host.log->lines()) {
    std::smatch m;
    // The id "from-outside" does not fit the pattern, so a record that kept it would leave the
    // list short of two.
    if (line.starts_with("SR.onDonation(") && std::regex_search(line, m, id))
      ids.push_back(m[1]);
    if (line.starts_with("SR.onDonation(") && line.find("\"T\"") != std::string::npos) {
      EXPECT_EQ(line.find("\"id\""), std::string::npos) << line;
    }
  }
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_EQ(countPrefix(host.log->lines(), "SR.onDonation("), 3u);
}

TEST(DonationPipeline, SpawnedDonationsRunOnTheirOwn) {
  asio::io_context io;
  Host host(io.get_executor());
  spawnDonation(host.state, json::parse(R"({"donator":"A","amount":1})")->as_object());
  spawnDonation(host.state, json::parse(R"({"donator":"B","amount":2})")->as_object());
  // The spawn calls don't wait for their donations. This run drives both to the end, so the counts
  // below are final.
  io.run();
  EXPECT_EQ(countPrefix(host.log->lines(), "SR.onDonation("), 2u);
  EXPECT_EQ(countPrefix(host.log->lines(), "notify"), 2u);
}

// Holds the push of the donor named "A" until released; every other push is delivered at once.
class GatedPushClient final : public PushClient {
 public:
  // The latest possible time point means the timer does not expire by itself; the wait ends by
  // cancellation.
  explicit GatedPushClient(asio::any_io_executor executor)
      : gate_(executor, asio::steady_timer::time_point::max()) {}
  asio::awaitable<PushOutcome> push(SessionState, std::string body) override {
    // The search relies on the body being written without spaces around the colon. The tuple form
    // returns the cancellation as a value; as an exception it would count as a failed push.
    if (body.find(R"("donator":"A")") != std::string::npos)
      co_await gate_.async_wait(asio::as_tuple(asio::use_awaitable));
    co_return PushOutcome::Delivered;
  }
  // Cancelling ends just the waits already pending, so A's push must have reached the gate before
  // this is called.
  void release() { gate_.cancel(); }

 private:
  asio::steady_timer gate_;
};

TEST(DonationPipeline, AHangingPushHoldsUpNoOtherDonation) {
  asio::io_context io;
  Host host(io.get_executor());
  auto gated = std::make_shared<GatedPushClient>(io.get_executor());
  // Must come before the donations are spawned. This client logs nothing, so no push lines appear
  // in the log.
  host.state->services.push = gated;
  host.state->setSession({"tok", "https://api.test", "key", nullptr});

  spawnDonation(host.state, json::parse(R"({"donator":"A","amount":1})")->as_object());
  spawnDonation(host.state, json::parse(R"({"donator":"B","amount":2})")->as_object());
  // Using run() here would not return, because A's timer wait is still outstanding work. That same
  // wait keeps the context from stopping, so the later run() can carry on without a restart.
  io.poll();  // everything that can run without A's push
  const Lines before = host.log->lines();
  EXPECT_EQ(countPrefix(before, "SR.onDonation("), 2u);
  EXPECT_EQ(before.back(), "notify B nyawer Rp2|—");
  EXPECT_EQ(countPrefix(before, "notify A"), 0u);

  gated->release();
  io.run();
  EXPECT_EQ(host.log->lines().back(), "notify A nyawer Rp1|—");
}

// ---- the flood rule of notifications

using namespace std::chrono_literals;

// Asks for n notifications at the same clock time. True means the caller may show its
// notification, false that it was held back for the summary.
std::vector<bool> admitMany(NotificationFlood& flood, const Host& host, int n) {
  std::vector<bool> verdicts;
  for (int i = 0; i < n; ++i)
    verdicts.push_back(flood.admit(host.state));
  return verdicts;
}

TEST(NotificationFlood, ShowsFiveInAWindowAndSumsTheRestUpWhenItEnds) {
  asio::io_context io;
  Host host(io.get_executor());
  // A rule separate from the one inside the host's pipeline, though both use the same clock. The
  // pipeline handles no donation here, so the pending timers all belong to this one.
  auto flood = NotificationFlood::create({}, host.floodClock.clock());
  EXPECT_EQ(admitMany(*flood, host, 5), std::vector<bool>(5, true));
  EXPECT_EQ(host.floodClock.pending(), 0u) << "no timer while nothing is held";
  host.floodClock.advance(4s);
  EXPECT_EQ(admitMany(*flood, host, 3), std::vector<bool>(3, false));
  EXPECT_EQ(host.floodClock.pending(), 1u) << "one summary per window";
  // Now 4 s + 5.999 s = 9.999 s into the window, one millisecond short of its end.
  host.floodClock.advance(5999ms);
  EXPECT_TRUE(host.log->lines().empty());
  host.floodClock.advance(1ms);  // ten seconds after the window's first notification
  EXPECT_EQ(host.log->lines(),
            Lines{"notify …dan 3 sawer lainnya|Semuanya ada di daftar sawer Sorabel."});
  // Still at ten seconds: the window that just ended gives way to one with a fresh allowance of
  // five, and the sixth is held again.
  EXPECT_EQ(admitMany(*flood, host, 6), (std::vector<bool>{true, true, true, true, true, false}))
      << "a new window";
}

TEST(NotificationFlood, ALateTimersSummaryComesBeforeTheNextWindowAndOnlyOnce) {
  asio::io_context io;
  Host host(io.get_executor());
  host.state->panelLanguage = PanelLanguage::English;
  auto flood = NotificationFlood::create({}, host.floodClock.clock());
  // Five are shown and the sixth is held, which sets a timer for ten seconds.
  admitMany(*flood, host, 6);
  host.floodClock.skip(11s);  // the window is over, its timer has not run yet
  // This call finds the old window over at 11 s and sends its summary itself, before it admits the
  // new notification.
  EXPECT_TRUE(flood->admit(host.state));
  EXPECT_EQ(host.log->lines(),
            Lines{"notify …and 1 more donation|All of them are in Sorabel's donation list."});
  host.floodClock.advance(0s);  // now the stale timer runs: it finds a newer window
  EXPECT_EQ(host.log->lines().size(), 1u);
  // The new window holds nothing back, so it has asked for no timer of its own.
  EXPECT_EQ(host.floodClock.pending(), 0u);
}

TEST(NotificationFlood, SummaryTextsInBothLanguages) {
  // Indonesian groups digits with dots and English with commas. The Indonesian noun is the same
  // for 1 and 1995.
  const struct {
    std::uint64_t held;
    PanelLanguage language;
    const char* title;
  } cases[] = {
      {1, PanelLanguage::Indonesian, "…dan 1 sawer lainnya"},
      {1995, PanelLanguage::Indonesian, "…dan 1.995 sawer lainnya"},
      {999, PanelLanguage::English, "…and 999 more donations"},
      {1234567, PanelLanguage::English, "…and 1,234,567 more donations"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(floodSummaryTexts(c.held, c.language).title, c.title) << c.held;
}

}  // namespace
}  // namespace sorabel
