/*
 * Turns the settings' hotkey texts into checked key values and the outcome into a script for the
 * page. hotkeyBindingsFrom collects the non-blank texts, prepareHotkeys runs each through
 * parseHotkey and marks the unreadable and repeated ones, and hotkeysScript writes the reports
 * once their states are final. The functions share constant tables only, so calls do not affect
 * each other.
 */
#include "host/hotkeys.h"

#include <algorithm>

#include "base/json.h"
#include "base/read_number.h"
#include "base/unicode.h"
#include "host/session_state.h"

namespace sorabel {

namespace {

struct ActionNames {
  HotkeyAction action;
  std::string_view name;
  std::string_view settingKey;
};

// Rows must stand in the enum's order, because namesOf uses the action's value as the index:
// Replay is 3 and reads the fourth row.
constexpr std::array<ActionNames, 4> kActionNames = {{
    {HotkeyAction::Skip, "skip", "hotkeySkip"},
    {HotkeyAction::Pause, "pause", "hotkeyPause"},
    {HotkeyAction::Mute, "mute", "hotkeyMute"},
    {HotkeyAction::Replay, "replay", "hotkeyReplay"},
}};

const ActionNames& namesOf(HotkeyAction action) {
  return kActionNames[static_cast<std::size_t>(action)];
}

char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal walks b for as long as a lasts and would run
  // past a shorter b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return asciiLower(x) == asciiLower(y);
         });
}

// Keys that work on their own, without a modifier: nobody types text with them.
// Escape is not among them: it ends the page's recording of a key.
constexpr std::array<std::string_view, 19> kStandaloneKeys = {
    "Insert",      "Delete",      "Home",      "End",        "Page_Up",     "Page_Down", "Up",
    "Down",        "Left",        "Right",     "Pause",      "Scroll_Lock", "Print",     "KP_Add",
    "KP_Subtract", "KP_Multiply", "KP_Divide", "KP_Decimal", "KP_Enter"};
// Keys that type something: they need Ctrl, Alt or Super.
constexpr std::array<std::string_view, 3> kTypingKeys = {"space", "Return", "Tab"};

struct KeyName {
  std::string keysym;
  bool types = false;  // a key that types text
};

// The keysym for the key part of the text form, or nullopt.
std::optional<KeyName> keyNamed(std::string_view key) {
  // The key must not be empty, since key[0] is read below; parseHotkey returns before the call
  // when it is. Every result has one fixed spelling whatever case was typed ("f9" gives "F9",
  // "kp_1" gives "KP_1"), which lets two hotkeys be compared with ==.
  if (key.size() == 1) {
    const char c = asciiLower(key[0]);
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      return KeyName{std::string(1, c), true};
    return std::nullopt;
  }
  // One-character keys have returned above, so key[1] exists here. The branch can reject without
  // trying the tables, as no name in them starts with F.
  if ((key[0] == 'F' || key[0] == 'f') && key.size() <= 3) {
    int n = 0;
    for (char c : key.substr(1)) {
      if (c < '0' || c > '9')
        return std::nullopt;
      n = n * 10 + (c - '0');
    }
    // "F12" reads as 1, then 1 * 10 + 2 = 12. The test of key[1] refuses a leading zero, so "F05"
    // is not a second spelling of "F5".
    if (key[1] != '0' && n >= 1 && n <= 24)
      return KeyName{"F" + std::to_string(n), false};
    return std::nullopt;
  }
  if (key.size() == 4 && equalsIgnoringCase(key.substr(0, 3), "KP_") && key[3] >= '0' &&
      key[3] <= '9')
    return KeyName{"KP_" + std::string(1, key[3]), false};
  for (std::string_view k : kStandaloneKeys)
    if (equalsIgnoringCase(key, k))
      return KeyName{std::string(k), false};
  for (std::string_view k : kTypingKeys)
    if (equalsIgnoringCase(key, k))
      return KeyName{std::string(k), true};
  return std::nullopt;
}

std::optional<unsigned> modifierNamed(std::string_view name) {
  if (equalsIgnoringCase(name, "Ctrl"))
    return kHotkeyCtrl;
  if (equalsIgnoringCase(name, "Alt"))
    return kHotkeyAlt;
  if (equalsIgnoringCase(name, "Shift"))
    return kHotkeyShift;
  if (equalsIgnoringCase(name, "Super"))
    return kHotkeySuper;
  return std::nullopt;
}

}  // namespace

std::string_view hotkeyActionName(HotkeyAction action) {
  return namesOf(action).name;
}

std::optional<HotkeyAction> hotkeyActionNamed(std::string_view name) {
  for (const auto& n : kActionNames)
    if (n.name == name)
      return n.action;
  return std::nullopt;
}

std::string_view hotkeySettingKey(HotkeyAction action) {
  return namesOf(action).settingKey;
}

// Peels modifiers off the front up to the last "+"; what remains is the key. "Ctrl+Alt+S" sets
// bits 1 and 2, giving modifiers 3 and keysym "s".
std::optional<Hotkey> parseHotkey(std::string_view text) {
  text = unicode::trim(text);
  Hotkey hotkey;
  for (;;) {
    const std::size_t plus = text.find('+');
    if (plus == std::string_view::npos)
      break;
    const auto bit = modifierNamed(unicode::trim(text.substr(0, plus)));
    // An empty part names no modifier, so "+S" and "Ctrl++" end here, as does a repeat such as
    // "Ctrl+ctrl+S", whose bit is already set.
    if (!bit || (hotkey.modifiers & *bit))
      return std::nullopt;
    hotkey.modifiers |= *bit;
    text.remove_prefix(plus + 1);
  }
  text = unicode::trim(text);
  if (text.empty())
    return std::nullopt;
  auto key = keyNamed(text);
  if (!key)
    return std::nullopt;
  // Shift is left out of the mask because it still types text: "Shift+S" is refused, while
  // "Shift+F9" passes.
  if (key->types && !(hotkey.modifiers & (kHotkeyCtrl | kHotkeyAlt | kHotkeySuper)))
    return std::nullopt;
  hotkey.keysym = std::move(key->keysym);
  return hotkey;
}

std::string portalTrigger(const Hotkey& hotkey) {
  // The modifiers come out in this fixed order, however the text had them: "Shift+Ctrl+S" becomes
  // "CTRL+SHIFT+s".
  std::string trigger;
  if (hotkey.modifiers & kHotkeyCtrl)
    trigger += "CTRL+";
  if (hotkey.modifiers & kHotkeyAlt)
    trigger += "ALT+";
  if (hotkey.modifiers & kHotkeyShift)
    trigger += "SHIFT+";
  if (hotkey.modifiers & kHotkeySuper)
    trigger += "LOGO+";
  trigger += hotkey.keysym;
  return trigger;
}

std::vector<HotkeyBinding> hotkeyBindingsFrom(const boost::json::value& cfg) {
  std::vector<HotkeyBinding> bindings;
  for (HotkeyAction action : kHotkeyActions) {
    const std::string_view text = readText(member(cfg, hotkeySettingKey(action)), "");
    // Trimming only decides whether the text is blank; it is stored untrimmed, so the report
    // repeats the setting as it stands.
    if (!unicode::trim(text).empty())
      bindings.push_back({action, std::string(text)});
  }
  return bindings;
}

std::string_view hotkeyStateName(HotkeyState state) {
  switch (state) {
    case HotkeyState::Active:
      return "active";
    case HotkeyState::Taken:
      return "taken";
    case HotkeyState::Duplicate:
      return "duplicate";
    case HotkeyState::Invalid:
      return "invalid";
    case HotkeyState::Unsupported:
      return "unsupported";
  }
  // Reached only by a value outside the enum.
  return "invalid";
}

std::string hotkeysScript(std::string_view backend, const std::vector<HotkeyReport>& reports) {
  // Members in ascending byte order at every level, as all of the host's JSON.
  std::vector<const HotkeyReport*> sorted;
  // Sorting pointers leaves the caller's reports in their order and copies no text. By name, the
  // actions come out as mute, pause, replay, skip.
  for (const auto& r : reports)
    sorted.push_back(&r);
  std::sort(sorted.begin(), sorted.end(), [](const HotkeyReport* a, const HotkeyReport* b) {
    return hotkeyActionName(a->action) < hotkeyActionName(b->action);
  });
  std::string script = R"(SR.onHotkeys({"backend":)";
  json::quoteTo(script, backend);
  script += R"(,"keys":{)";
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (i)
      script += ',';
    json::quoteTo(script, hotkeyActionName(sorted[i]->action));
    script += R"(:{"key":)";
    json::quoteTo(script, sorted[i]->text);
    script += R"(,"state":)";
    json::quoteTo(script, hotkeyStateName(sorted[i]->state));
    script += '}';
  }
  script += "}})";
  return script;
}

PreparedHotkeys prepareHotkeys(const std::vector<HotkeyBinding>& bindings) {
  PreparedHotkeys prepared;
  for (const auto& binding : bindings) {
    auto hotkey = parseHotkey(binding.text);
    // Provisional for a hotkey that parses and is new: nothing is grabbed here.
    HotkeyState state = HotkeyState::Active;
    if (!hotkey) {
      state = HotkeyState::Invalid;
    } else {
      for (const auto& earlier : prepared.parsed) {
        // Parsed values are compared, not texts, so "Ctrl+Alt+S" and "alt+ctrl+s" count as the
        // same key.
        if (earlier && *earlier == *hotkey) {
          state = HotkeyState::Duplicate;
          // Emptying the later one leaves the first holder as the only parsed copy; a third
          // binding of that key is matched against it too.
          hotkey.reset();
          break;
        }
      }
    }
    prepared.reports.push_back({binding.action, binding.text, state});
    prepared.parsed.push_back(std::move(hotkey));
  }
  return prepared;
}

}  // namespace sorabel
