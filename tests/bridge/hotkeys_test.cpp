// The hotkeys' text form, the bindings read from the settings, the page's report, and the
// bridge's handling: a hotkey runs the same command as the page's control, the session's
// settings reach the registrar, and logout releases every key.
#include "host/hotkeys.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>

#include "base/json.h"
#include "bridge/command_bridge.h"
#include "fakes.h"

namespace sorabel {
namespace {

namespace asio = boost::asio;

// Modifiers are read in any order and case, with blanks around them, so the first two texts give
// equal hotkeys. The key comes back in one spelling: letters in lower case, named keys as in
// "Page_Up". F1 to F24 are accepted, without a leading zero.
TEST(Hotkeys, ParsesTheTextForm) {
  struct Case {
    const char* text;
    std::optional<Hotkey> expected;
  };
  const Case cases[] = {
      {"Ctrl+Alt+S", Hotkey{kHotkeyCtrl | kHotkeyAlt, "s"}},
      {" alt + ctrl + s ", Hotkey{kHotkeyCtrl | kHotkeyAlt, "s"}},
      {"Super+Shift+7", Hotkey{kHotkeySuper | kHotkeyShift, "7"}},
      {"Ctrl+Space", Hotkey{kHotkeyCtrl, "space"}},
      {"F9", Hotkey{0, "F9"}},
      {"Shift+F24", Hotkey{kHotkeyShift, "F24"}},
      {"Pause", Hotkey{0, "Pause"}},
      {"kp_7", Hotkey{0, "KP_7"}},
      {"Alt+page_up", Hotkey{kHotkeyAlt, "Page_Up"}},
      // A key that types needs Ctrl, Alt or Super: Shift alone still types.
      {"S", std::nullopt},
      {"Shift+S", std::nullopt},
      {"Return", std::nullopt},
      // Not a hotkey at all.
      {"", std::nullopt},
      {"Ctrl+", std::nullopt},
      {"Ctrl+Ctrl+S", std::nullopt},
      {"Hyper+S", std::nullopt},
      {"Ctrl+SS", std::nullopt},
      {"F0", std::nullopt},
      {"F25", std::nullopt},
      {"F09", std::nullopt},
      {"Escape", std::nullopt},
      {"Ctrl+é", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parseHotkey(c.text), c.expected) << c.text;
}

TEST(Hotkeys, PortalTriggersFollowTheShortcutsNotation) {
  // The modifiers come out in a fixed order whatever order they were typed in, and Super is
  // written as LOGO.
  EXPECT_EQ(portalTrigger(*parseHotkey("Shift+Super+Alt+Ctrl+k")), "CTRL+ALT+SHIFT+LOGO+k");
  EXPECT_EQ(portalTrigger(*parseHotkey("F9")), "F9");
}

TEST(Hotkeys, BindingsComeFromTheSettingsInActionOrder) {
  // Replay stands first in the settings, yet Skip leads the result. A blank text and a value that
  // is not a string give no binding and do not spoil the others.
  const auto cfg = boost::json::parse(
      R"({"hotkeyReplay":"F8","hotkeyMute":"  ","hotkeySkip":"Ctrl+Alt+K","hotkeyPause":7})");
  const std::vector<HotkeyBinding> expected = {{HotkeyAction::Skip, "Ctrl+Alt+K"},
                                               {HotkeyAction::Replay, "F8"}};
  EXPECT_EQ(hotkeyBindingsFrom(cfg), expected);
  // Settings that are null or not an object count as having no hotkeys.
  EXPECT_TRUE(hotkeyBindingsFrom(nullptr).empty());
  EXPECT_TRUE(hotkeyBindingsFrom(boost::json::parse("[1]")).empty());
}

TEST(Hotkeys, PreparingMarksInvalidAndDuplicateKeys) {
  // The third key is the first one typed differently, so duplicates are found by the parsed form,
  // and the earlier binding keeps the key. "k" alone would type, so it is invalid.
  const auto prepared = prepareHotkeys({{HotkeyAction::Skip, "Ctrl+Alt+K"},
                                        {HotkeyAction::Mute, "k"},
                                        {HotkeyAction::Replay, "alt+ctrl+k"}});
  ASSERT_EQ(prepared.reports.size(), 3u);
  EXPECT_EQ(prepared.reports[0].state, HotkeyState::Active);
  EXPECT_EQ(prepared.reports[1].state, HotkeyState::Invalid);
  EXPECT_EQ(prepared.reports[2].state, HotkeyState::Duplicate);
  // `parsed` runs parallel to `reports`, index by index, and is empty for a key that is not to be
  // registered.
  EXPECT_TRUE(prepared.parsed[0]);
  EXPECT_FALSE(prepared.parsed[1]);
  EXPECT_FALSE(prepared.parsed[2]);
}

TEST(Hotkeys, TheReportIsSortedCompactJson) {
  // Skip is given first but "mute" comes first in the report, and the quote inside the key is
  // escaped so that the script stays valid.
  EXPECT_EQ(hotkeysScript("x11", {{HotkeyAction::Skip, "Ctrl+Alt+K", HotkeyState::Active},
                                  {HotkeyAction::Mute, "Ctrl+\"J", HotkeyState::Taken}}),
            R"(SR.onHotkeys({"backend":"x11","keys":{"mute":{"key":"Ctrl+\"J","state":"taken"},)"
            R"("skip":{"key":"Ctrl+Alt+K","state":"active"}}}))");
  EXPECT_EQ(hotkeysScript("none", {}), R"(SR.onHotkeys({"backend":"none","keys":{}}))");
}

class RecordingRegistrar : public HotkeyRegistrar {
 public:
  // Registers nothing with the system; it keeps each list it is given, an empty one included, so a
  // test sees both the keys and the order of the calls.
  void apply(std::vector<HotkeyBinding> bindings) override {
    applied.push_back(std::move(bindings));
  }
  std::vector<std::vector<HotkeyBinding>> applied;
};

// Commands and hotkeys run to completion on a single-threaded context driven by the test.
class HotkeyCommands : public ::testing::Test {
 protected:
  void send(std::string_view text) {
    asio::co_spawn(io, handleCommand(*json::parse(text), host.state), asio::detached);
    run();
  }
  void run() {
    // Needed before each run after the first, since a context that ran out of work stays stopped.
    io.restart();
    io.run();
  }
  // Must stay above `host`, whose initializer already uses this context's executor.
  asio::io_context io;
  testing::Host host{io.get_executor()};
};

TEST_F(HotkeyCommands, TheSessionHandsTheKeysToTheRegistrarAndLogoutReleasesThem) {
  auto registrar = std::make_shared<RecordingRegistrar>();
  host.state->services.hotkeys = registrar;
  send(R"({"cmd":"session","token":"t","cfg":{"hotkeySkip":"Ctrl+Alt+K"}})");
  send(R"({"cmd":"logout"})");
  // Two calls are expected: the session's single key, then an empty list from the logout, which
  // releases it.
  const std::vector<std::vector<HotkeyBinding>> expected = {{{HotkeyAction::Skip, "Ctrl+Alt+K"}},
                                                            {}};
  EXPECT_EQ(registrar->applied, expected);
}

TEST_F(HotkeyCommands, TheSkipHotkeyStopsSpeechAndPushesTheSkip) {
  // Set on the state directly, not by a command, so that the log checked below holds nothing but
  // what the hotkey caused.
  host.state->setSession({"tok", "https://api.test", "k", nullptr});
  bool woken = false;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        co_await host.state->skipSignal.wait();
        woken = true;
      },
      asio::detached);
  // Lets the wait register before the hotkey is pressed; a skip fired earlier would not be
  // remembered for it.
  io.poll();
  onHotkey(HotkeyAction::Skip, host.state);
  run();
  EXPECT_TRUE(woken);
  // The whole log is compared, so the hotkey must make exactly one push, with the session's token
  // and address, and nothing else.
  EXPECT_EQ(
      host.log->lines(),
      (std::vector<std::string>{R"(push-begin tok https://api.test {"kind":"skip"})", "push-end"}));
}

}  // namespace
}  // namespace sorabel
