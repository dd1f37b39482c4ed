#include "donations/donation_pipeline.h"

#include <boost/asio/co_spawn.hpp>
#include <cmath>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "donations/censor.h"
#include "donations/templates.h"
#include "host/json.h"
#include "host/read_number.h"
#include "host/unicode.h"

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
};

DonationSettings readSettings(const SessionState& session) {
  const bj::value& cfg = session.cfg;
  auto setting = [&](std::string_view key) { return member(cfg, key); };
  DonationSettings s;
  s.token = session.token;
  s.api = session.api;
  s.badWords = readText(setting("badWords"), "");
  s.minAmount = readNumber(setting("minAmount"), 0);
  const bj::value* notif = setting("notif");
  s.notify = !(notif && notif->is_bool() && !notif->get_bool());
  s.notifTitle = readText(setting("notifTitle"), "{nama} nyawer Rp{jumlah}");
  s.notifBody = readText(setting("notifBody"), "{pesan}");
  s.speak = readText(setting("ttsMode"), "") == "windows";
  s.ttsMinAmount = readNumber(setting("ttsMinAmount"), 0);
  s.ttsMaxChars = readNumber(setting("ttsMaxChars"), kDefaultSpokenChars);
  s.ttsTemplate = readText(setting("ttsTemplate"), "{nama} nyawer {jumlah} rupiah. {pesan}");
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

void censorMember(bj::object& donation, std::string_view key,
                  const std::vector<std::string>& badWords) {
  const bj::value* v = donation.if_contains(key);
  // With no bad words a string comes back unchanged: skip the copy.
  if (badWords.empty() && v && v->is_string())
    return;
  std::string censored = censorText(readText(v, ""), badWords);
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

}  // namespace

asio::awaitable<void> handleDonation(std::shared_ptr<HostState> state, bj::object donation) {
  DonationSettings settings =
      state->withSession([](const SessionState& s) { return readSettings(s); });

  const std::vector<std::string> badWords = parseBadWords(settings.badWords);
  censorMember(donation, "donator", badWords);
  censorMember(donation, "message", badWords);

  // One serialisation serves the page and the push body.
  std::string record;
  json::writeTo(record, donation);
  std::string script;
  script.reserve(record.size() + 16);
  script.append("SR.onDonation(").append(record).append(")");
  postHostEvent(*state, std::move(script));

  const double amount = amountOf(donation);
  if (!isTest(donation) && settings.minAmount > amount)
    co_return;

  if (!settings.token.empty() && state->services.push) {
    std::string body;
    body.reserve(record.size() + 28);
    body.append(R"({"data":)").append(record).append(R"(,"kind":"donation"})");
    SessionState pushSession{std::move(settings.token), std::move(settings.api), {}, {}};
    // A push client must not throw; should one do so anyway, the push counts as failed and
    // the notification and the speech still follow.
    PushOutcome outcome = PushOutcome::Failed;
    try {
      outcome = co_await state->services.push->push(std::move(pushSession), std::move(body));
    } catch (const std::exception&) {
    }
    if (outcome == PushOutcome::Failed)
      postHostEvent(*state, "SR.onPushFail()");
  }

  if (settings.notify && state->services.notifier) {
    std::string title = fillTemplate(settings.notifTitle, donation, kNotificationChars);
    std::string body = fillTemplate(settings.notifBody, donation, kNotificationChars);
    if (unicode::isBlank(body))
      body = kBlankBody;
    state->services.notifier->showNotification(std::move(title), std::move(body));
  }

  // A minimum that is not a number compares false, so it lets nothing through.
  if (settings.speak && amount >= settings.ttsMinAmount && state->speechQueue) {
    state->speechQueue->push(
        fillTemplate(settings.ttsTemplate, donation, wholeCount(settings.ttsMaxChars)));
  }
}

void spawnDonation(const std::shared_ptr<HostState>& state, bj::object donation) {
  asio::co_spawn(state->executor, handleDonation(state, std::move(donation)),
                 [](std::exception_ptr) {});
}

}  // namespace sorabel
