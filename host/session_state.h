// What the control panel hands over with the "session" command.
#pragma once

#include <boost/json/value.hpp>
#include <string>
#include <string_view>

namespace sorabel {

struct SessionState {
  std::string token;       // account token; empty when nobody is signed in
  std::string api;         // account-service base URL without trailing "/"
  std::string streamKey;   // the Saweria stream key exactly as sent (untrimmed)
  boost::json::value cfg;  // the AlertSettings object as sent; null when absent
};

// A member that the page sends as text: its string when `v` is a JSON string, else the
// fallback (missing members are passed as nullptr). The view lives as long as `v`.
inline std::string_view readText(const boost::json::value* v, std::string_view fallback) {
  if (v && v->is_string())
    return v->get_string();
  return fallback;
}

}  // namespace sorabel
