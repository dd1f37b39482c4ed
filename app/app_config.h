// What the app tells the control panel at start: the account-service base URL and the version,
// as the initialisation script. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace sorabel::app {

// SORABEL_API's value when it is set and valid UTF-8, used unchanged (an empty value
// included); otherwise the built-in default. `value` is nullptr when the variable is unset.
std::string apiBaseFrom(const char* value);

// window.SR_ENV = { api: A, version: V }; with both values written as JSON strings, so any
// quote, backslash or control character in them reaches the page intact. A non-empty `system`
// follows as window.SR_SYSTEM = S; (the bug report names the system with it; SR_ENV keeps
// exactly its two fields).
std::string initScript(std::string_view api, std::string_view version,
                       std::string_view system = {});

// The system for a bug report: the distribution's PRETTY_NAME from os-release text (NAME when
// it has none, "Linux" when neither) and, when given, the desktop (XDG_CURRENT_DESKTOP, whose
// ":"-separated names are joined with "/"), as "Debian GNU/Linux 12 (bookworm) · GNOME".
std::string systemDescription(std::string_view osRelease, const char* desktop);

// The same for this machine: /etc/os-release (else /usr/lib/os-release) and the environment.
std::string currentSystemDescription();

}  // namespace sorabel::app
