#include "donations/donation_pipeline.h"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.h"
#include "base/read_number.h"
#include "base/unicode.h"
#include "donations/censor.h"
#include "donations/templates.h"

namespace sorabel {

namespace asio = boost::asio;
namespace bj = boost::json;

namespace {

constexpr std::uint64_t kNotificationChars = 200;
constexpr double kDefaultSpokenChars = 200;
constexpr std::string_view kBlankBody = "\xE2\x80\x94";  // U+2014 em dash

// The part of the session that one donation reads, taken in one holding of the session lock.
// Copying these few values instead of the whole settings object keeps the snapshot semantics
// (a change that arrives meanwhile does not affect this donation) at a fraction of the cost.
struct DonationSettings {
  std::string token;
  std::string api;
  std::string badWords;
  double minAmount = 0;
  bool notify = true;
  std::string notifTitle;
  std::string notifBody;
  bool speak = false;
  double ttsMinAmount = 0;
  double ttsMaxChars = kDefaultSpokenChars;
  std::string ttsTemplate;
  bool holdForApproval = false;
};

// The templates are copied only for the steps that will run: most donations need neither.
DonationSettings readSettings(const SessionState& session, const HostState& state) {
  const bj::value& cfg = session.cfg;
  auto setting = [&](std::string_view key) { return member(cfg, key); };
  DonationSettings s;
  s.token = session.token;
  s.api = session.api;
  s.badWords = readText(setting("badWords"), "");
  s.minAmount = readNumber(setting("minAmount"), 0);
  const bj::value* approval = setting("holdApproval");
  s.holdForApproval = approval && approval->is_bool() && approval->get_bool();
  const bj::value* notif = setting("notif");
  s.notify = !(notif && notif->is_bool() && !notif->get_bool()) && state.services.notifier;
  if (s.notify) {
    s.notifTitle = readText(setting("notifTitle"), "{nama} nyawer Rp{jumlah}");
    s.notifBody = readText(setting("notifBody"), "{pesan}");
  }
  s.speak = readText(setting("ttsMode"), "") == "windows" && state.speechQueue;
  if (s.speak) {
    s.ttsMinAmount = readNumber(setting("ttsMinAmount"), 0);
    s.ttsMaxChars = readNumber(setting("ttsMaxChars"), kDefaultSpokenChars);
    s.ttsTemplate = readText(setting("ttsTemplate"), "{nama} nyawer {jumlah} rupiah. {pesan}");
  }
  return s;
}

// The whole count of characters a setting asks for: fraction cut towards zero, negative and
// not-a-number as 0, anything beyond the unsigned 64-bit range as its largest value.
std::uint64_t wholeCount(double x) {
  constexpr double kBeyondRange = 18446744073709551616.0;  // 2^64
  if (!(x > 0))
    return 0;
  if (x >= kBeyondRange)
    return UINT64_MAX;
  return static_cast<std::uint64_t>(x);
}

// The parsed form of the last bad-word setting this thread saw: the setting changes seldom,
// donations come often. Valid until this thread's next call.
const std::vector<std::string>& badWordsFor(const std::string& text) {
  thread_local std::string lastText;  // "" parses to no words, which lastWords starts as
  thread_local std::vector<std::string> lastWords;
  if (text != lastText) {
    std::vector<std::string> words = parseBadWords(text);
    std::string copy = text;
    // Only non-throwing steps from here, so the two always match.
    lastWords.swap(words);
    lastText.swap(copy);
  }
  return lastWords;
}

void censorMember(bj::object& donation, std::string_view key,
                  const std::vector<std::string>& badWords) {
  bj::value* v = donation.if_contains(key);
  const bool isString = v && v->is_string();
  // With no bad words a string comes back unchanged: skip the copy.
  if (badWords.empty() && isString)
    return;
  std::string censored = censorText(readText(v, ""), badWords);
  // A censored text is never longer than the original, so a string member takes it into its
  // own storage without a new allocation.
  if (isString)
    v->get_string().assign(censored);
  else
    donation[key] = std::string_view(censored);
}

double amountOf(const bj::object& donation) {
  const bj::value* v = donation.if_contains("amount");
  return v && v->is_number() ? v->to_number<double>() : 0.0;
}

bool isTest(const bj::object& donation) {
  const bj::value* v = donation.if_contains("test");
  return v && v->is_bool() && v->get_bool();
}

// 128 random bits as 32 lower-case hex digits. The stream gives a donation no id of its own
// and two donations may be alike in every member, so the id is what makes a retried push
// recognisable as the same donation, and two alike donations two.
std::string newDonationId() {
  thread_local std::random_device random;  // the kernel's generator
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string id(32, '0');
  for (std::size_t i = 0; i < id.size(); i += 8) {
    std::uint32_t bits = random();
    for (std::size_t j = 0; j < 8; ++j, bits >>= 4)
      id[i + j] = kHex[bits & 0xF];
  }
  return id;
}

std::int64_t unixMsNow() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// A donation that the page has been shown, with what its remaining steps read.
struct ShownDonation {
  DonationSettings settings;
  bj::object donation;
  std::string record;  // the censored donation as compact JSON
  std::string id;      // "" for a test alert
  std::int64_t receivedAt = 0;
  double amount = 0;
  bool test = false;
};

bool wantsPush(const HostState& state, const DonationSettings& settings) {
  return !settings.token.empty() && state.services.push != nullptr;
}

// The steps that never wait: the settings snapshot, the censoring and "SR.onDonation". Empty
// when the minimum stops the donation there.
std::optional<ShownDonation> showDonation(HostState& state, bj::object donation) {
  ShownDonation shown;
  shown.receivedAt = unixMsNow();
  shown.settings = state.withSession([&](const SessionState& s) { return readSettings(s, state); });
  shown.test = isTest(donation);
  if (!shown.test) {
    shown.id = newDonationId();
    donation["id"] = std::string_view(shown.id);
  }

  const std::vector<std::string>& badWords = badWordsFor(shown.settings.badWords);
  censorMember(donation, "donator", badWords);
  censorMember(donation, "message", badWords);

  // One serialisation serves the page and the push body; it is written straight into the
  // script and copied out only for a push.
  constexpr std::string_view kOpen = "SR.onDonation(";
  std::string script;
  script.reserve(256);
  script.append(kOpen);
  json::writeTo(script, donation);
  if (wantsPush(state, shown.settings))
    shown.record.assign(script, kOpen.size());
  script.push_back(')');
  postHostEvent(state, std::move(script));

  shown.amount = amountOf(donation);
  if (!shown.test && shown.settings.minAmount > shown.amount)
    return std::nullopt;
  shown.donation = std::move(donation);
  return shown;
}

// A real donation goes through the outbox, which keeps it until the service took it and tells
// the page what waits; a test alert, or a host without an outbox, is pushed once.
asio::awaitable<void> pushDonation(const std::shared_ptr<HostState>& statePtr,
                                   ShownDonation& shown) {
  HostState& state = *statePtr;
  if (!shown.test && state.services.outbox) {
    OutboxEntry entry{std::move(shown.id), std::move(shown.settings.token),
                      std::move(shown.settings.api), std::move(shown.record), shown.receivedAt};
    (void)co_await state.services.outbox->submit(statePtr, std::move(entry));
    co_return;
  }
  std::string body;
  body.reserve(shown.record.size() + 28);
  body.append(R"({"data":)").append(shown.record).append(R"(,"kind":"donation"})");
  SessionState pushSession{std::move(shown.settings.token), std::move(shown.settings.api), {}, {}};
  // A push client must not throw; should one do so anyway, the push counts as failed and
  // the notification and the speech still follow.
  PushOutcome outcome = PushOutcome::Failed;
  try {
    outcome = co_await state.services.push->push(std::move(pushSession), std::move(body));
  } catch (const std::exception&) {
  }
  if (outcome == PushOutcome::Failed || outcome == PushOutcome::Refused)
    postHostEvent(state, "SR.onPushFail()");
}

// The notification only hands its text on and returns at once.
void notify(const std::shared_ptr<HostState>& statePtr, const ShownDonation& shown,
            NotificationFlood* flood) {
  const DonationSettings& settings = shown.settings;
  if (settings.notify && (!flood || flood->admit(statePtr))) {
    std::string title = fillTemplate(settings.notifTitle, shown.donation, kNotificationChars);
    std::string body = fillTemplate(settings.notifBody, shown.donation, kNotificationChars);
    if (unicode::isBlank(body))
      body = kBlankBody;
    statePtr->services.notifier->showNotification(std::move(title), std::move(body));
  }
}

// Queues the spoken sentence when the settings read it aloud.
void speak(HostState& state, const DonationSettings& settings, const bj::object& donation,
           double amount) {
  // A minimum that is not a number compares false, so it lets nothing through.
  if (settings.speak && amount >= settings.ttsMinAmount) {
    state.speechQueue->push(
        fillTemplate(settings.ttsTemplate, donation, wholeCount(settings.ttsMaxChars)));
  }
}

void notifyAndSpeak(const std::shared_ptr<HostState>& statePtr, const ShownDonation& shown,
                    NotificationFlood* flood) {
  notify(statePtr, shown, flood);
  speak(*statePtr, shown.settings, shown.donation, shown.amount);
}

bool hasMessageOrMedia(const bj::object& donation) {
  const bj::value* media = donation.if_contains("media");
  // The stream gives a media donation its media object, or the flag true.
  return !unicode::isBlank(readText(donation.if_contains("message"), "")) ||
         (media && (media->is_object() || (media->is_bool() && media->get_bool())));
}

// A real donation the streamer holds back (alerts paused, or waiting for approval) is kept
// by the hold instead of being pushed and spoken; it is still notified. True when held.
bool holdDonation(const std::shared_ptr<HostState>& state, ShownDonation& shown,
                  NotificationFlood* flood) {
  AlertHold* hold = state->services.hold.get();
  if (shown.test || !hold || !wantsPush(*state, shown.settings))
    return false;
  AlertHold::Reason reason;
  if (shown.settings.holdForApproval && hasMessageOrMedia(shown.donation))
    reason = AlertHold::Reason::Approval;
  else if (hold->paused())
    reason = AlertHold::Reason::Pause;
  else
    return false;
  notify(state, shown, flood);
  hold->hold(state, reason,
             OutboxEntry{std::move(shown.id), std::move(shown.settings.token),
                         std::move(shown.settings.api), std::move(shown.record), shown.receivedAt});
  return true;
}

asio::awaitable<void> pushThenNotify(std::shared_ptr<HostState> state, ShownDonation shown,
                                     std::shared_ptr<NotificationFlood> flood) {
  co_await pushDonation(state, shown);
  notifyAndSpeak(state, shown, flood.get());
}

}  // namespace

asio::awaitable<void> handleDonation(std::shared_ptr<HostState> state, bj::object donation,
                                     std::shared_ptr<NotificationFlood> flood) {
  std::optional<ShownDonation> shown = showDonation(*state, std::move(donation));
  if (!shown || holdDonation(state, *shown, flood.get()))
    co_return;
  if (wantsPush(*state, shown->settings)) {
    state->setLastAlert(shown->record);
    co_await pushDonation(state, *shown);
  }
  notifyAndSpeak(state, *shown, flood.get());
}

void spawnDonation(const std::shared_ptr<HostState>& state, bj::object donation,
                   const std::shared_ptr<NotificationFlood>& flood) {
  // Everything but the push runs in the caller's call: none of it waits, and a task started
  // from a worker thread costs a wake-up of the other worker per donation. Only the push makes
  // a task of its own, so a slow push still holds up no other donation.
  try {
    std::optional<ShownDonation> shown = showDonation(*state, std::move(donation));
    if (!shown || holdDonation(state, *shown, flood.get()))
      return;
    if (!wantsPush(*state, shown->settings)) {
      notifyAndSpeak(state, *shown, flood.get());
      return;
    }
    state->setLastAlert(shown->record);
    asio::co_spawn(state->executor, pushThenNotify(state, std::move(*shown), flood),
                   [](std::exception_ptr) {});
  } catch (...) {
    // Like a task's failure before: the donation's remaining steps are dropped, the caller
    // goes on.
  }
}

asio::awaitable<void> releaseHeldDonation(std::shared_ptr<HostState> state, OutboxEntry entry,
                                          bool shown) {
  std::optional<bj::object> donation;
  if (auto parsed = json::parse(entry.record); parsed && parsed->is_object())
    donation = std::move(parsed->get_object());
  if (!donation)
    co_return;  // not a record this host wrote: nothing to play or store
  if (!shown) {
    (*donation)["rejected"] = true;
    entry.record = json::write(*donation);
  } else {
    // Its lateness counts from the release; its time in the history stays its receipt.
    entry.heldMs = std::max<std::int64_t>(0, unixMsNow() - entry.receivedAt);
  }
  if (shown)
    state->setLastAlert(entry.record);
  if (state->services.outbox) {
    (void)co_await state->services.outbox->submit(state, entry);
  } else if (state->services.push) {
    std::string body = R"({"data":)" + entry.record + R"(,"kind":"donation"})";
    // A named session, not a braced temporary in the co_await: GCC 12 frees such a
    // temporary of a coroutine call twice.
    SessionState session{std::move(entry.token), std::move(entry.api), {}, {}};
    (void)co_await state->services.push->push(std::move(session), std::move(body));
  }
  if (!shown)
    co_return;
  const DonationSettings settings =
      state->withSession([&](const SessionState& s) { return readSettings(s, *state); });
  speak(*state, settings, *donation, amountOf(*donation));
}

asio::awaitable<void> replayLastAlert(std::shared_ptr<HostState> state) {
  auto parsed = json::parse(state->lastAlert());
  if (!parsed || !parsed->is_object() || !state->services.push)
    co_return;
  bj::object donation = std::move(parsed->get_object());
  donation["test"] = true;  // played again, never stored or counted again
  donation.erase("id");
  SessionState session = state->withSession([](const SessionState& s) {
    return SessionState{s.token, s.api, {}, {}};
  });
  if (session.token.empty())
    co_return;
  std::string body = R"({"data":)" + json::write(donation) + R"(,"kind":"donation"})";
  (void)co_await state->services.push->push(std::move(session), std::move(body));
  const DonationSettings settings =
      state->withSession([&](const SessionState& s) { return readSettings(s, *state); });
  speak(*state, settings, donation, amountOf(donation));
}

namespace {

class HostDonationPipeline final : public DonationPipeline {
 public:
  explicit HostDonationPipeline(std::shared_ptr<NotificationFlood> flood)
      : flood_(std::move(flood)) {}

  asio::awaitable<void> handle(std::shared_ptr<HostState> state, bj::object donation) override {
    return handleDonation(std::move(state), std::move(donation), flood_);
  }
  void spawn(const std::shared_ptr<HostState>& state, bj::object donation) override {
    spawnDonation(state, std::move(donation), flood_);
  }
  asio::awaitable<void> replay(std::shared_ptr<HostState> state) override {
    return replayLastAlert(std::move(state));
  }

 private:
  std::shared_ptr<NotificationFlood> flood_;
};

}  // namespace

std::shared_ptr<DonationPipeline> makeDonationPipeline(std::shared_ptr<NotificationFlood> flood) {
  return std::make_shared<HostDonationPipeline>(std::move(flood));
}

}  // namespace sorabel
