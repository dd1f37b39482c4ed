/*
 * Builds what a notification engine is given: JSON for the toast script, or an argument list for
 * notify-send in which only the body is escaped.
 */
#include "speech/notification.h"

#include <boost/json/object.hpp>

#include "base/json.h"

namespace sorabel::speech {

std::string toastInputJson(std::string_view title, std::string_view body) {
  boost::json::object o;
  o["body"] = body;
  o["title"] = title;
  return json::write(o);
}

std::string escapeMarkup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Each input character is replaced once, so a body that already contains "&lt;" becomes
    // "&amp;lt;" and is displayed as typed.
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::vector<std::string> notifySendArguments(std::string_view title, std::string_view body) {
  return {"-a", std::string(kNotificationAppName), "--", std::string(title), escapeMarkup(body)};
}

}  // namespace sorabel::speech
