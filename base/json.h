// The host's JSON conventions: a bounded Boost.JSON reader and the compact writer whose
// output the control panel, the scripts and the account service receive.
#pragma once

#include <boost/json/storage_ptr.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace sorabel::json {

// Deepest nesting any reader accepts; deeper input is rejected, never a crash.
inline constexpr std::size_t kMaxDepth = 128;

// Parses one whole JSON text (white space around it allowed). nullopt for invalid JSON,
// nesting deeper than kMaxDepth, or trailing content. Never throws.
std::optional<boost::json::value> parse(std::string_view text);
// The same, with the value's memory taken from `sp` (for example a monotonic resource that
// a caller drops right after reading the value).
std::optional<boost::json::value> parse(std::string_view text, boost::json::storage_ptr sp);

// Compact form: no white space; object members sorted by byte order at every level;
// integers as integers; doubles shortest round-trip, whole values with ".0", exponent form
// as the Ryu formatter writes it; non-finite doubles as null; escapes: \" \\ \b \t \n \f \r,
// other controls as \u00xx, everything else ("/" and non-ASCII) as itself.
std::string write(const boost::json::value& v);
void writeTo(std::string& out, const boost::json::value& v);
// The same for an object or an array held as such: without these overloads the argument
// would be copied into a temporary boost::json::value first.
std::string write(const boost::json::object& obj);
void writeTo(std::string& out, const boost::json::object& obj);
std::string write(const boost::json::array& arr);
void writeTo(std::string& out, const boost::json::array& arr);

// One string as a JSON string literal, escaped as above.
std::string quote(std::string_view s);
void quoteTo(std::string& out, std::string_view s);

// The size limits that a handler of Boost.JSON's basic_parser declares: Boost.JSON's own.
struct ParserLimits {
  static constexpr std::size_t max_object_size = boost::json::object::max_size();
  static constexpr std::size_t max_array_size = boost::json::array::max_size();
  static constexpr std::size_t max_key_size = boost::json::string::max_size();
  static constexpr std::size_t max_string_size = boost::json::string::max_size();
};

// The double that the JSON number text `number` denotes, read exactly; `approximate` (what
// Boost.JSON's parser computed) when the text does not fit a double (1e999, 1e-999). For
// callers that drive Boost.JSON's basic_parser with their own handler.
double exactDouble(std::string_view number, double approximate);

// One double as the writer writes it.
void writeDouble(std::string& out, double d);

}  // namespace sorabel::json
