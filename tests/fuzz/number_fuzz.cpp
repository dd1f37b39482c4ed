// The decimal grammar of readNumber: parseDecimal accepts exactly the grammar, and what it
// accepts has the value the C library's strtod gives in the "C" locale.
#include <locale.h>

#include <boost/json/value.hpp>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>

#include "base/read_number.h"

namespace {

bool inGrammar(const std::string& s) {
  static const std::regex grammar(
      R"([+-]?(inf|infinity|nan|([0-9]+\.?[0-9]*|\.[0-9]+)(e[+-]?[0-9]+)?))",
      std::regex::icase | std::regex::optimize);
  return std::regex_match(s, grammar);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string s(reinterpret_cast<const char*>(data), size);
  const std::optional<double> got = sorabel::parseDecimal(s);
  const bool accepted = got.has_value();
  if (accepted != (s.find('\0') == std::string::npos && inGrammar(s)))
    __builtin_trap();
  if (accepted) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    char* end = nullptr;
    const double expected = strtod_l(s.c_str(), &end, cLocale);
    if (end != s.c_str() + s.size())
      __builtin_trap();
    if (std::isnan(expected) ? !std::isnan(*got) : expected != *got)
      __builtin_trap();
  }
  const boost::json::value v(s);
  const double read = sorabel::readNumber(&v, -1);
  if (!accepted && read != -1)
    __builtin_trap();
  return 0;
}
