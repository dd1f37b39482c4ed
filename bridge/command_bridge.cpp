#include "bridge/command_bridge.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <utility>

#include "base/json.h"
#include "base/read_number.h"
#include "base/unicode.h"
#include "host/status_report.h"

namespace sorabel {

namespace asio = boost::asio;
namespace bj = boost::json;

namespace {

// A member the command may take over (move out of the message), or nullptr.
bj::value* takeableMember(bj::value& message, std::string_view key) {
  auto* object = message.if_object();
  return object ? object->if_contains(key) : nullptr;
}

std::string_view text(const bj::value& message, std::string_view key) {
  return readText(member(message, key), "");
}

bool isOpenableUrl(std::string_view url) {
  return url.starts_with("https://") || url.starts_with("http://") || url.starts_with("mailto:");
}

}  // namespace

std::size_t speechQueueLimitFrom(const bj::value& cfg) {
  // Beyond this a bound means nothing a real voice could reach; it also keeps the double's
  // conversion defined.
  constexpr double kLargest = 1e9;
  const double n = readNumber(member(cfg, "ttsQueueMax"), double(kDefaultSpeechQueueLimit));
  if (!(n >= 0))  // negative or not a number: the setting is broken, keep the bound
    return kDefaultSpeechQueueLimit;
  return static_cast<std::size_t>(n < kLargest ? n : kLargest);
}

namespace {

asio::awaitable<void> runSession(bj::value& message, const std::shared_ptr<HostState>& state) {
  std::string token(text(message, "token"));
  std::string streamKey(text(message, "streamKey"));
  std::string_view api = readText(member(message, "api"), kDefaultApiBase);
  while (api.ends_with('/'))
    api.remove_suffix(1);
  std::string apiBase(api);
  bj::value cfg = nullptr;
  if (auto* c = takeableMember(message, "cfg"))
    cfg = std::move(*c);
  if (state->speechQueue)
    state->speechQueue->setLimit(speechQueueLimitFrom(cfg));
  state->panelLanguage =
      text(message, "lang") == "en" ? PanelLanguage::English : PanelLanguage::Indonesian;
  if (state->services.hotkeys)
    state->services.hotkeys->apply(hotkeyBindingsFrom(cfg));

  const bool changed = state->withSession([&](SessionState& s) {
    const bool differs = s.streamKey != streamKey || s.token != token;
    s.token = std::move(token);
    s.streamKey = std::move(streamKey);
    s.api = std::move(apiBase);
    s.cfg = std::move(cfg);
    return differs;
  });
  // The page hands the session over after it has spoken to the service: donations waiting
  // for the service need not sit out the rest of their back-off.
  if (state->services.outbox)
    state->services.outbox->wake();
  if (changed)
    co_await restartStream(state);
}

// Emptying the session first and then restarting (which cancels the running task and, with
// nobody signed in, starts nothing) makes logout one more change of the slot: whatever
// sessions and logouts overlap, the newest restart copies the final session, so a task runs
// afterwards exactly when the final session asks for one.
asio::awaitable<void> runLogout(const std::shared_ptr<HostState>& state) {
  state->setSession(SessionState{});
  if (state->speechQueue)
    state->speechQueue->setLimit(kDefaultSpeechQueueLimit);
  if (state->services.hotkeys)
    state->services.hotkeys->apply({});
  co_await restartStream(state);
}

asio::awaitable<void> runTest(bj::value& message, const std::shared_ptr<HostState>& state) {
  bj::object donation;
  if (auto* d = takeableMember(message, "d")) {
    if (d->is_object())
      donation = std::move(d->get_object());
    else if (!d->is_null())
      co_return;
  }
  donation["test"] = true;
  donation["tts"] = "";
  donation["media"] = false;
  if (state->services.pipeline)
    co_await state->services.pipeline->handle(state, std::move(donation));
}

// The push of "skip" and "mediaskip": its outcome is ignored, whatever it is.
asio::awaitable<void> pushOverlayEvent(const std::shared_ptr<HostState>& state, std::string body) {
  // The push needs only the token and the base URL; the stream key and settings stay here.
  SessionState session = state->withSession([](const SessionState& s) {
    return SessionState{s.token, s.api, {}, {}};
  });
  if (session.token.empty() || !state->services.push)
    co_return;
  (void)co_await state->services.push->push(std::move(session), std::move(body));
}

// A switch's new state: true or false, or nullopt (toggle) for anything else.
std::optional<bool> optionalBool(const bj::value* v) {
  return v && v->is_bool() ? std::optional(v->get_bool()) : std::nullopt;
}

// "mute": `on` true or false sets the state, anything else toggles it. Muting also stops the
// text being read; the page hears the new state.
void runMute(const bj::value& message, HostState& state) {
  if (!state.speechQueue)
    return;
  const bj::value* on = member(message, "on");
  const bool muted = state.speechQueue->setMuted(on && on->is_bool() ? std::optional(on->get_bool())
                                                                     : std::nullopt);
  if (muted)
    state.skipSignal.fire();
  postHostEvent(state, muted ? "SR.onMuted(true)" : "SR.onMuted(false)");
}

asio::awaitable<void> runVoices(const std::shared_ptr<HostState>& state) {
  if (!state->services.voices)
    co_return;
  const std::optional<std::string> output = co_await state->services.voices->listVoices();
  std::vector<std::string> voices;
  if (output)
    voices = parseVoiceLines(*output);
  std::string script = "SR.onVoices([";
  for (std::size_t i = 0; i < voices.size(); ++i) {
    if (i)
      script += ',';
    json::quoteTo(script, voices[i]);
  }
  script += "])";
  postHostEvent(*state, std::move(script));
}

// Each hotkey does what the page's control for the same action does.
std::string_view hotkeyCommand(HotkeyAction action) {
  switch (action) {
    case HotkeyAction::Skip:
      return "skip";
    case HotkeyAction::Pause:
      return "pause";
    case HotkeyAction::Mute:
      return "mute";
    case HotkeyAction::Replay:
      return "replay";
  }
  return "";
}

}  // namespace

bool isHostDocument(std::string_view uri) {
  return uri.starts_with(kHostOrigin);
}

void onIpcMessage(std::string_view text, std::string_view sourceUri,
                  const std::shared_ptr<HostState>& state) {
  if (!state || !isHostDocument(sourceUri))
    return;
  std::optional<bj::value> message = json::parse(text);
  if (!message)
    return;
  asio::co_spawn(state->executor, handleCommand(std::move(*message), state),
                 [](std::exception_ptr) {});
}

void onHotkey(HotkeyAction action, const std::shared_ptr<HostState>& state) {
  if (!state)
    return;
  bj::value message = {{"cmd", hotkeyCommand(action)}};
  asio::co_spawn(state->executor, handleCommand(std::move(message), state),
                 [](std::exception_ptr) {});
}

asio::awaitable<void> handleCommand(bj::value message, std::shared_ptr<HostState> state) {
  const std::string_view cmd = text(message, "cmd");
  if (cmd == "session") {
    co_await runSession(message, state);
  } else if (cmd == "logout") {
    co_await runLogout(state);
  } else if (cmd == "test") {
    co_await runTest(message, state);
  } else if (cmd == "mediaskip") {
    co_await pushOverlayEvent(state, R"({"kind":"mediaskip"})");
  } else if (cmd == "skip") {
    state->skipSignal.fire();
    co_await pushOverlayEvent(state, R"({"kind":"skip"})");
  } else if (cmd == "skipAll") {
    // The waiting texts first: the utterance cut short must not be followed by one of them.
    if (state->speechQueue)
      state->speechQueue->clear();
    state->skipSignal.fire();
  } else if (cmd == "mute") {
    runMute(message, *state);
  } else if (cmd == "pause") {
    if (state->services.hold)
      state->services.hold->setPaused(state, optionalBool(member(message, "on")));
  } else if (cmd == "replay") {
    if (state->services.pipeline)
      co_await state->services.pipeline->replay(state);
  } else if (cmd == "approve" || cmd == "reject") {
    if (state->services.hold)
      state->services.hold->decide(state, text(message, "id"), cmd == "approve");
  } else if (cmd == "speak") {
    if (state->speechQueue)
      state->speechQueue->push(std::string(text(message, "text")));
  } else if (cmd == "notifTest") {
    if (state->services.notifier)
      state->services.notifier->showNotification(std::string(text(message, "title")),
                                                 std::string(text(message, "body")));
  } else if (cmd == "voices") {
    co_await runVoices(state);
  } else if (cmd == "audioOutputs") {
    if (state->services.outputs)
      postHostEvent(*state, audioOutputsScript(co_await state->services.outputs->listOutputs()));
  } else if (cmd == "open") {
    const std::string_view url = text(message, "url");
    if (isOpenableUrl(url) && state->services.urls)
      state->services.urls->open(std::string(url));
  }
}

asio::awaitable<void> restartStream(std::shared_ptr<HostState> state) {
  // The cancelled handle stays in the slot until the newest restart replaces it, so a restart
  // that overlaps this one also finds its strand and waits for the same cancel to settle.
  auto [generation, strand] = state->withStreamSlot([](StreamSlot& slot) {
    slot.task.cancel();
    return std::pair{++slot.generation, slot.task.strand()};
  });
  // The strand runs handlers in order: our post completes after the cancel posted above (or
  // by an earlier restart) has taken effect, and from then on the old task posts nothing.
  if (strand)
    co_await asio::post(*strand, asio::use_awaitable);

  auto [signedIn, streamKey] = state->withSession([](const SessionState& s) {
    return std::pair{!s.token.empty(), s.streamKey};
  });
  std::string key(unicode::trim(streamKey));

  // The check of the generation, the status or the start, and the store happen under one
  // holding of the slot lock: a restart overtaken by a newer one (or by a logout) neither
  // starts a task nor reports, and nothing can start between our settled cancel and our start.
  // Structured bindings are captured by name for clang before 16, which cannot capture them.
  state->withStreamSlot([&, generation = generation, signedIn = signedIn](StreamSlot& slot) {
    if (slot.generation != generation)
      return;
    slot.task = TaskHandle{};
    if (!signedIn)
      return;
    if (key.empty()) {
      reportStatus(*state, "nokey");
      return;
    }
    if (state->services.stream)
      slot.task = state->services.stream->start(std::move(key), state);
  });
}

std::string audioOutputsScript(const std::optional<std::vector<AudioOutput>>& outputs) {
  std::string script = "SR.onAudioOutputs(";
  if (!outputs) {
    script += "null)";
    return script;
  }
  script += '[';
  for (std::size_t i = 0; i < outputs->size(); ++i) {
    if (i)
      script += ',';
    script += R"({"description":)";
    json::quoteTo(script, (*outputs)[i].description);
    script += R"(,"name":)";
    json::quoteTo(script, (*outputs)[i].name);
    script += '}';
  }
  script += "])";
  return script;
}

std::vector<std::string> parseVoiceLines(std::string_view output) {
  const std::string decoded = unicode::sanitize(output);
  std::vector<std::string> lines;
  std::string_view rest = decoded;
  for (;;) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = unicode::trim(rest.substr(0, end));
    if (!line.empty())
      lines.emplace_back(line);
    if (end == std::string_view::npos)
      break;
    rest.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace sorabel
