// What the control panel hands over with the "session" command.
#pragma once

#include <boost/json/value.hpp>
#include <string>

namespace sorabel {

struct SessionState {
  std::string token;      // account token; empty when nobody is signed in
  std::string api;        // account-service base URL without trailing "/"
  std::string streamKey;  // the Saweria stream key exactly as sent (untrimmed)
  boost::json::value cfg; // the AlertSettings object as sent; null when absent
};

}  // namespace sorabel
