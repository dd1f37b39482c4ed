/*
 * Builds the API base, the start script and the system line from environment values and os-release
 * text. currentSystemDescription reads the files and environment and passes what it finds to
 * systemDescription, which works on its arguments alone. json::quote copies non-ASCII bytes as
 * they are, so apiBaseFrom and systemDescription check outside text for valid UTF-8 first.
 */
#include "app/app_config.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "base/json.h"
#include "base/unicode.h"
#include "host/host_state.h"

namespace sorabel::app {

std::string apiBaseFrom(const char* value) {
  if (value != nullptr && unicode::isValid(value))
    return value;
  return kDefaultApiBase;
}

std::string initScript(std::string_view api, std::string_view version, std::string_view system) {
  std::string script =
      "window.SR_ENV = { api: " + json::quote(api) + ", version: " + json::quote(version) + " };";
  if (!system.empty())
    script += " window.SR_SYSTEM = " + json::quote(system) + ";";
  return script;
}

namespace {

// One os-release value: unquoted, or in single or double quotes with backslash escapes.
std::string osReleaseValue(std::string_view raw) {
  if (raw.size() < 2 || (raw.front() != '"' && raw.front() != '\''))
    return std::string(raw);
  const char quote = raw.front();
  std::string out;
  // Ends at the matching quote, so trailing text is dropped; without one, the rest of the line is
  // taken.
  for (std::size_t i = 1; i < raw.size() && raw[i] != quote; ++i) {
    if (raw[i] == '\\' && i + 1 < raw.size())
      ++i;
    out += raw[i];
  }
  return out;
}

std::string osReleaseField(std::string_view text, std::string_view key) {
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Requiring '=' right after the key keeps NAME from matching a longer key that starts with it;
    // the first match wins.
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=')
      return osReleaseValue(line.substr(key.size() + 1));
  }
  return "";
}

}  // namespace

std::string systemDescription(std::string_view osRelease, const char* desktop) {
  std::string name = osReleaseField(osRelease, "PRETTY_NAME");
  if (name.empty())
    name = osReleaseField(osRelease, "NAME");
  // An invalid PRETTY_NAME becomes Linux directly; NAME is tried only when PRETTY_NAME is missing
  // or empty.
  if (name.empty() || !unicode::isValid(name))
    name = "Linux";
  std::string out = name;
  if (desktop != nullptr && *desktop != '\0' && unicode::isValid(desktop)) {
    std::string d = desktop;
    for (char& c : d) {
      if (c == ':')
        c = '/';
    }
    out += " \u00b7 " + d;
  }
  return out;
}

std::string currentSystemDescription() {
  std::string text;
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(path);
    // The first file that opens is used, even when empty.
    if (in) {
      text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      break;
    }
  }
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  if (desktop == nullptr || *desktop == '\0')
    desktop = std::getenv("DESKTOP_SESSION");
  return systemDescription(text, desktop);
}

}  // namespace sorabel::app
