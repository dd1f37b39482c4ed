// Filling notification and speech templates from a donation.
#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <string>
#include <string_view>

namespace sorabel {

std::string formatAmount(const boost::json::object& donation);
std::string cleanMessage(const boost::json::object& donation, std::uint64_t maxChars);
std::string fillTemplate(std::string_view templ, const boost::json::object& donation,
                         std::uint64_t maxChars);

}  // namespace sorabel
