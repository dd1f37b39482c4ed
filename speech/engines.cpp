/*
 * Picks an engine anew in each call and starts its child process. PowerShell comes first, and
 * where it is available its result is final: a failed start does not lead on to the native
 * program. Otherwise espeak-ng or notify-send is started, and espeak-ng is run once beforehand to
 * read its voice table.
 */
#include "speech/engines.h"

#include "speech/espeak.h"
#include "speech/notification.h"
#include "speech/script_runner.h"
#include "speech/scripts.h"

namespace sorabel::speech {

namespace asio = boost::asio;

namespace {

// Nothing is put between the two texts. The prelude has no line break at its end, so `script` has
// to begin with one.
std::string withPrelude(std::string_view script) {
  std::string text;
  text.reserve(InputPrelude.size() + script.size());
  text.append(InputPrelude).append(script);
  return text;
}

// espeak-ng's installed voices; empty when the table cannot be read.
asio::awaitable<std::vector<EspeakVoice>> espeakVoices(const ProcessEnvironment& env) {
  LaunchSpec listing{std::string(kEspeakProgram), {"--voices"}};
  auto child = co_await startWithInput(std::move(listing), "", env);
  if (!child)
    co_return std::vector<EspeakVoice>{};
  // Uncollected output becomes an empty list, the same as a table without voices. Speech then uses
  // the default voice, and collectVoiceList returns an empty string, not nullopt.
  auto table = co_await child->waitCollectingOutput();
  co_return table ? parseEspeakVoices(*table) : std::vector<EspeakVoice>{};
}

}  // namespace

asio::awaitable<std::unique_ptr<ChildProcess>> startUtterance(const SpeechInput& input,
                                                              const ProcessEnvironment& env) {
  const ScriptRunner runner(env);
  if (runner.available()) {
    co_return co_await runner.runScript(withPrelude(SpeechScript), toJson(input));
  }
  if (!findProgram(kEspeakProgram, env))
    co_return nullptr;
  // The voice list is a temporary that ends with this statement; the chosen voice is a string of
  // its own and survives it.
  const auto voice = chooseEspeakVoice(co_await espeakVoices(env), input.voice);
  LaunchSpec speaker{std::string(kEspeakProgram), espeakArguments(input, voice)};
  co_return co_await startWithInput(std::move(speaker), input.text, env);
}

asio::awaitable<std::unique_ptr<ChildProcess>> startNotification(std::string title,
                                                                 std::string body,
                                                                 const ProcessEnvironment& env) {
  const ScriptRunner runner(env);
  if (runner.available()) {
    co_return co_await runner.runScript(withPrelude(ToastScript), toastInputJson(title, body));
  }
  // There is no findProgram check here, since a notify-send that cannot start already comes back
  // as nullptr.
  LaunchSpec notify{std::string(kNotifySendProgram), notifySendArguments(title, body)};
  co_return co_await startWithInput(std::move(notify), "", env);
}

asio::awaitable<std::optional<std::string>> collectVoiceList(ProcessEnvironment env) {
  const ScriptRunner runner(env);
  if (runner.available()) {
    auto child = co_await runner.runScript(VoiceListScript, "");
    if (!child)
      co_return std::nullopt;
    co_return co_await child->waitCollectingOutput();
  }
  if (!findProgram(kEspeakProgram, env))
    co_return std::nullopt;
  co_return espeakVoiceLines(co_await espeakVoices(env));
}

}  // namespace sorabel::speech
