/*
 * Reads doubles from JSON values, parsing strings with a strict grammar. member finds a value or
 * gives nullptr, which readNumber turns into the fallback; readNumber hands strings to
 * parseDecimal. parseDecimal checks the whole text itself before std::from_chars converts it, and
 * asks decimalMagnitude only when the result is out of range.
 */
#include "base/read_number.h"

#include <charconv>
#include <cstdint>
#include <limits>

namespace sorabel {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

char asciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool equalsIgnoringAsciiCase(std::string_view s, std::string_view lowerWord) {
  if (s.size() != lowerWord.size())
    return false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (asciiLower(s[i]) != lowerWord[i])
      return false;
  return true;
}

// Where the text, known to match the grammar, puts its first significant digit: the value's
// magnitude is about 10^result. Used only to tell overflow from underflow, so it saturates.
std::int64_t decimalMagnitude(std::string_view mantissa, std::string_view exponent) {
  std::int64_t pointShift = 0;  // digits before the point, counted from the first non-zero
  bool seenNonZero = false;
  bool afterPoint = false;
  for (char c : mantissa) {
    if (c == '.') {
      afterPoint = true;
      continue;
    }
    // Leading zeros count only after the point: "0.0012" gives -2, while "123.4" gives 3.
    if (!seenNonZero && c == '0') {
      if (afterPoint)
        --pointShift;
      continue;
    }
    seenNonZero = true;
    if (!afterPoint)
      ++pointShift;
  }
  std::int64_t exp = 0;
  bool negative = false;
  std::size_t i = 0;
  if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
    negative = exponent[0] == '-';
    i = 1;
  }
  // Stopping once exp reaches the cap keeps a very long exponent from overflowing 64 bits; only
  // the sign of the sum matters to the caller.
  constexpr std::int64_t kCap = std::int64_t{1} << 40;
  for (; i < exponent.size() && exp < kCap; ++i)
    exp = exp * 10 + (exponent[i] - '0');
  return pointShift + (negative ? -exp : exp);
}

}  // namespace

std::optional<double> parseDecimal(std::string_view s) {
  bool negative = false;
  std::string_view body = s;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    // from_chars rejects a leading '+', so the sign is taken off here and multiplied back at the
    // end, which also keeps the minus on a zero.
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  const double sign = negative ? -1.0 : 1.0;

  if (equalsIgnoringAsciiCase(body, "inf") || equalsIgnoringAsciiCase(body, "infinity"))
    return sign * std::numeric_limits<double>::infinity();
  if (equalsIgnoringAsciiCase(body, "nan"))
    return std::numeric_limits<double>::quiet_NaN();

  // digits ["." digits] or "." digits, at least one digit in all, then [e|E [sign] digits].
  std::size_t i = 0;
  std::size_t mantissaDigits = 0;
  while (i < body.size() && isDigit(body[i]))
    ++i, ++mantissaDigits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && isDigit(body[i]))
      ++i, ++mantissaDigits;
  }
  if (mantissaDigits == 0)
    return std::nullopt;
  const std::string_view mantissa = body.substr(0, i);
  std::string_view exponent;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < body.size() && (body[j] == '+' || body[j] == '-'))
      ++j;
    const std::size_t expDigitsStart = j;
    while (j < body.size() && isDigit(body[j]))
      ++j;
    // An exponent mark needs at least one digit after it: "1e" and "1e+" are rejected.
    if (j == expDigitsStart)
      return std::nullopt;
    exponent = body.substr(i + 1, j - i - 1);
    i = j;
  }
  if (i != body.size())
    return std::nullopt;

  double value = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves the value untouched when it does not fit a double.
    value =
        decimalMagnitude(mantissa, exponent) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  return sign * value;
}

double readNumber(const boost::json::value* v, double fallback) {
  if (v == nullptr)
    return fallback;
  switch (v->kind()) {
    case boost::json::kind::int64:
      // Integers beyond 2^53 in magnitude may be rounded to a neighbouring double.
      return static_cast<double>(v->get_int64());
    case boost::json::kind::uint64:
      return static_cast<double>(v->get_uint64());
    case boost::json::kind::double_:
      return v->get_double();
    case boost::json::kind::string: {
      const boost::json::string& text = v->get_string();
      // The strings "inf" and "nan" do parse, so the result can be non-finite even when the
      // fallback is finite.
      return parseDecimal(std::string_view(text.data(), text.size())).value_or(fallback);
    }
    default:
      return fallback;
  }
}

const boost::json::value* member(const boost::json::value& v, std::string_view key) {
  const boost::json::object* obj = v.if_object();
  // The pointer refers into v, so it must not outlive v or a change to that object.
  return obj ? obj->if_contains(key) : nullptr;
}

}  // namespace sorabel
