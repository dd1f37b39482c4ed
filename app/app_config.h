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
// quote, backslash or control character in them reaches the page intact.
std::string initScript(std::string_view api, std::string_view version);

}  // namespace sorabel::app
