// The text helpers on arbitrary bytes: censoring agrees with censoring each piece on its own,
// the templates and Unicode helpers never crash and keep their invariants.
#include <boost/json/object.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.h"
#include "donations/censor.h"
#include "donations/templates.h"

namespace {

// The plain reading: every piece between single spaces lower-cased and searched on its own.
std::string censorEachPiece(std::string_view text, const std::vector<std::string>& words) {
  std::string out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(' ', from);
    const std::string_view piece = text.substr(from, at == std::string_view::npos ? at : at - from);
    const std::string lower = sorabel::unicode::toLower(piece);
    bool bad = false;
    for (const std::string& w : words)
      bad = bad || lower.find(w) != std::string::npos;
    out += bad ? std::string(std::min<std::size_t>(sorabel::unicode::scalarCount(piece), 6), '*')
               : std::string(piece);
    if (at == std::string_view::npos)
      return out;
    out += ' ';
    from = at + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // First line: the bad-word list; the rest: the text. Both made valid UTF-8, as every string
  // the host receives through JSON is.
  const std::size_t newline = input.find('\n');
  const std::string list = sorabel::unicode::sanitize(input.substr(0, newline));
  const std::string text = sorabel::unicode::sanitize(
      newline == std::string_view::npos ? "" : input.substr(newline + 1));

  const std::vector<std::string> words = sorabel::parseBadWords(list);
  if (sorabel::censorText(text, words) != censorEachPiece(text, words))
    __builtin_trap();

  boost::json::object donation;
  donation["donator"] = list;
  donation["message"] = text;
  donation["amount"] = static_cast<double>(size) * 1234.5;
  const std::uint64_t limit = size % 7 == 0 ? UINT64_MAX : size % 50;
  const std::string cleaned = sorabel::cleanMessage(donation, limit);
  if (sorabel::unicode::trim(cleaned).size() != cleaned.size())
    __builtin_trap();
  if (cleaned.find("  ") != std::string::npos)
    __builtin_trap();
  const std::string filled = sorabel::fillTemplate(list, donation, limit);
  if (!sorabel::unicode::isValid(filled))
    __builtin_trap();

  const std::string sanitized = sorabel::unicode::sanitize(input);
  if (!sorabel::unicode::isValid(sanitized))
    __builtin_trap();
  if (sorabel::unicode::scalarCount(sanitized) != sorabel::unicode::scalarCount(input))
    __builtin_trap();
  if (sorabel::unicode::isValid(input) != (sanitized == input))
    __builtin_trap();
  const std::string lower = sorabel::unicode::toLower(text);
  if (!sorabel::unicode::isValid(lower))
    __builtin_trap();
  return 0;
}
