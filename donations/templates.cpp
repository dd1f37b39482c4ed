#include "donations/templates.h"

#include <charconv>
#include <cmath>

#include "base/unicode.h"

namespace sorabel {

namespace {

std::string_view stringMember(const boost::json::object& donation, std::string_view key) {
  const boost::json::value* v = donation.if_contains(key);
  if (v == nullptr || !v->is_string())
    return {};
  const boost::json::string& s = v->get_string();
  return {s.data(), s.size()};
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Replaces every occurrence of `placeholder`, left to right without overlaps.
std::string replaceAll(std::string_view text, std::string_view placeholder,
                       std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(placeholder, from)) != std::string_view::npos;
       from = at + placeholder.size()) {
    out.append(text.substr(from, at - from));
    out.append(replacement);
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace

std::string formatAmount(const boost::json::object& donation) {
  double amount = 0;
  if (const boost::json::value* v = donation.if_contains("amount"); v && v->is_number())
    amount = v->to_number<double>();
  // Negative and not-a-number amounts read as 0; so does infinity, which has no digits.
  if (!(amount > 0) || !std::isfinite(amount))
    amount = 0;

  // nearbyint rounds in the default mode, to nearest with ties to even: 2500.5 -> 2500.
  const double whole = std::nearbyint(amount);
  // Precision 0 writes the exact integer value of the double, however large.
  char digits[320];
  auto [end, ec] =
      std::to_chars(digits, digits + sizeof digits, whole, std::chars_format::fixed, 0);
  (void)ec;  // 320 bytes hold the largest double's 309 digits
  const auto n = static_cast<std::size_t>(end - digits);

  std::string out;
  out.reserve(n + n / 3);
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0)
      out.push_back('.');
    out.push_back(digits[i]);
  }
  return out;
}

std::string cleanMessage(const boost::json::object& donation, std::uint64_t maxChars) {
  const std::string_view kept = unicode::prefixScalars(stringMember(donation, "message"), maxChars);
  std::string out;
  out.reserve(kept.size());
  for (std::string_view word : unicode::splitWords(kept)) {
    if (startsWith(word, "http") || startsWith(word, "www."))
      continue;
    if (!out.empty())
      out.push_back(' ');
    out.append(word);
  }
  return out;
}

std::string fillTemplate(std::string_view templ, const boost::json::object& donation,
                         std::uint64_t maxChars) {
  // Each step works on the result of the one before, so a placeholder inside the donor's
  // name is filled by the later steps, while one inside the message stays as written.
  const std::string withName = replaceAll(templ, "{nama}", stringMember(donation, "donator"));
  const std::string withAmount = replaceAll(withName, "{jumlah}", formatAmount(donation));
  return replaceAll(withAmount, "{pesan}", cleanMessage(donation, maxChars));
}

}  // namespace sorabel
