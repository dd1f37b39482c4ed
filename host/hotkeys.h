// Global hotkeys: the actions a streamer can bind to a key, the text form the settings record
// keeps them in, and what the platform's key grabs report back. Pure values and functions;
// any thread. The grabs themselves live behind HotkeyRegistrar (host/services.h).
#pragma once

#include <array>
#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorabel {

enum class HotkeyAction { Skip, Pause, Mute, Replay };

inline constexpr std::array kHotkeyActions = {HotkeyAction::Skip, HotkeyAction::Pause,
                                              HotkeyAction::Mute, HotkeyAction::Replay};

// "skip", "pause", "mute", "replay": the names the page and the portal know the actions by.
std::string_view hotkeyActionName(HotkeyAction action);
std::optional<HotkeyAction> hotkeyActionNamed(std::string_view name);

// The settings key that holds the action's hotkey: "hotkeySkip", "hotkeyPause", ...
std::string_view hotkeySettingKey(HotkeyAction action);

// Modifier bits of a Hotkey.
inline constexpr unsigned kHotkeyCtrl = 1;
inline constexpr unsigned kHotkeyAlt = 2;
inline constexpr unsigned kHotkeyShift = 4;
inline constexpr unsigned kHotkeySuper = 8;

struct Hotkey {
  unsigned modifiers = 0;
  std::string keysym;  // the X keysym name of the key: "s", "F9", "KP_1", "Page_Up"
  friend bool operator==(const Hotkey&, const Hotkey&) = default;
};

// Reads the settings' text form: modifiers and one key joined by "+", as "Ctrl+Alt+S",
// "Shift+F9" or "Pause". Modifiers are Ctrl, Alt, Shift and Super (any order, ASCII case
// ignored, each once); the key is a letter or digit, F1 to F24, or one of the names the page
// offers (Space, Return, Tab, Insert, Delete, Home, End, Page_Up, Page_Down, Up, Down, Left,
// Right, Pause, Scroll_Lock, Print, KP_0 to KP_9, KP_Add, KP_Subtract, KP_Multiply, KP_Divide,
// KP_Decimal, KP_Enter).
// A key that types text (a letter, a digit, Space, Return, Tab) needs Ctrl, Alt or Super, so a
// hotkey never swallows what the streamer types in the game or the chat. nullopt otherwise.
std::optional<Hotkey> parseHotkey(std::string_view text);

// The same hotkey in the notation of the XDG shortcuts specification, which the desktop
// portal's GlobalShortcuts takes as a preferred trigger: "CTRL+ALT+s", "LOGO+F9".
std::string portalTrigger(const Hotkey& hotkey);

// One action and the text the settings give for it, as stored (never empty).
struct HotkeyBinding {
  HotkeyAction action;
  std::string text;
  friend bool operator==(const HotkeyBinding&, const HotkeyBinding&) = default;
};

// The bindings the settings record asks for, in kHotkeyActions order: every action whose key
// holds a non-blank string. A null or non-object record asks for none.
std::vector<HotkeyBinding> hotkeyBindingsFrom(const boost::json::value& cfg);

// What became of one binding:
//   Active       the key is grabbed and works while another window has the focus;
//   Taken        another program holds the key (X's BadAccess, or the portal refused it);
//   Duplicate    an earlier action in kHotkeyActions order already uses the same key;
//   Invalid      the text does not name a hotkey parseHotkey accepts;
//   Unsupported  this desktop offers no way to grab keys for all windows.
enum class HotkeyState { Active, Taken, Duplicate, Invalid, Unsupported };

std::string_view hotkeyStateName(HotkeyState state);

struct HotkeyReport {
  HotkeyAction action;
  std::string text;
  HotkeyState state;
};

// The platform's way of grabbing keys: "x11", "portal", or "none" where neither exists.
// SR.onHotkeys({"backend":B,"keys":{"skip":{"key":"Ctrl+Alt+S","state":"active"},...}}):
// one member per reported binding, unbound actions left out.
std::string hotkeysScript(std::string_view backend, const std::vector<HotkeyReport>& reports);

// Parses every binding and marks those that cannot be grabbed (Invalid, Duplicate); the rest
// come back with `state` unchanged for the platform to fill in. The parsed hotkeys are in
// `parsed`, index for index (nullopt where the report is not left to the platform).
struct PreparedHotkeys {
  std::vector<HotkeyReport> reports;
  std::vector<std::optional<Hotkey>> parsed;
};
PreparedHotkeys prepareHotkeys(const std::vector<HotkeyBinding>& bindings);

}  // namespace sorabel
