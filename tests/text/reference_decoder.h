// A second, deliberately plain reading of stream messages for tests: parse the whole value,
// then read the members one by one. decodeDonations reads the parser's events instead; both
// must agree on every input.
#pragma once

#include <boost/json/object.hpp>
#include <cmath>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/read_number.h"

namespace sorabel::testing {

inline boost::json::string stringOr(const boost::json::value* v, std::string_view fallback) {
  if (v != nullptr && v->is_string())
    return boost::json::string(v->get_string());
  return boost::json::string(fallback);
}

inline std::vector<boost::json::object> referenceDecode(std::string_view text) {
  const std::optional<boost::json::value> message = json::parse(text);
  if (!message)
    return {};
  const boost::json::value* type = member(*message, "type");
  if (type == nullptr || !type->is_string() || type->get_string() != "donation")
    return {};
  const boost::json::value* data = member(*message, "data");
  if (data == nullptr || !data->is_array())
    return {};
  std::vector<boost::json::object> donations;
  for (const boost::json::value& item : data->get_array()) {
    const boost::json::value* tts = member(item, "tts");
    const boost::json::value* media = member(item, "media");
    const double amount = readNumber(member(item, "amount"), 0);
    boost::json::object d;
    d["donator"] = stringOr(member(item, "donator"), "Seseorang");
    d["amount"] = std::isfinite(amount) ? boost::json::value(amount) : boost::json::value();
    d["message"] = stringOr(member(item, "message"), "");
    d["tts"] = stringOr(tts, "");
    d["media"] = media && media->is_object() ? *media : boost::json::value(tts == nullptr);
    d["test"] = false;
    donations.push_back(std::move(d));
  }
  return donations;
}

}  // namespace sorabel::testing
