#include "app/app_config.h"

#include "base/json.h"
#include "base/unicode.h"
#include "host/host_state.h"

namespace sorabel::app {

std::string apiBaseFrom(const char* value) {
  if (value != nullptr && unicode::isValid(value))
    return value;
  return kDefaultApiBase;
}

std::string initScript(std::string_view api, std::string_view version) {
  return "window.SR_ENV = { api: " + json::quote(api) + ", version: " + json::quote(version) +
         " };";
}

}  // namespace sorabel::app
