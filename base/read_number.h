// readNumber: a JSON value read as a double with a default.
#pragma once

#include <boost/json/value.hpp>
#include <optional>
#include <string_view>

namespace sorabel {

// A JSON number gives its value; a JSON string is parsed as a decimal floating-point number
// (optional sign, digits with "." as decimal separator, optional exponent, or inf, infinity,
// nan in any case; no white space, no thousands separators), else the default; any other
// value, and a missing member (nullptr), gives the default.
double readNumber(const boost::json::value* v, double fallback);

// The string grammar alone; nullopt when the text does not parse. "5." and ".5" are numbers,
// "." is not; a value beyond the double range is +-infinity, one below it +-0.
std::optional<double> parseDecimal(std::string_view s);

// Member `key` of `v` when `v` is an object, else nullptr.
const boost::json::value* member(const boost::json::value& v, std::string_view key);

}  // namespace sorabel
