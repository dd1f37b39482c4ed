/*
 * Pins down the exact text the host writes for JSON values and what its parser accepts. Many tests
 * work as round trips: a value is written, parsed and compared, or a text is parsed and written
 * again, so a change in parse, write or writeDouble can show up in several of them. The rest
 * compare with literal strings, which fix number layout, escaping and member order to the byte.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace sorabel::json {
namespace {

struct DoubleCase {
  double value;
  const char* written;
};

TEST(JsonWriteDouble, LaysOutShortestDigitsLikeRyu) {
  // The layout switches on magnitude: 1e15 is still written in full with a trailing .0, while 1e16
  // gets an exponent; at the small end 0.00001 stays plain and 1e-6 does not. Exponents carry no
  // plus sign, and a lone digit before one gets no .0. Negative zero keeps its sign.
  const DoubleCase cases[] = {
      {25000.0, "25000.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {-1.5, "-1.5"},
      {0.1, "0.1"},
      {0.3, "0.3"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1234.5678, "1234.5678"},
      {1e15, "1000000000000000.0"},
      {1234567890123456.0, "1234567890123456.0"},
      {12345678901234568.0, "1.2345678901234568e16"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {123456789012345.6, "123456789012345.6"},
      {0.00001, "0.00001"},
      {0.000123, "0.000123"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1e21, "1e21"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {5e-324, "5e-324"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
  };
  for (const auto& c : cases) {
    std::string out;
    writeDouble(out, c.value);
    EXPECT_EQ(out, c.written) << "for " << c.written;
  }
}

TEST(JsonWriteDouble, NonFiniteIsNull) {
  for (double d :
       {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN()}) {
    std::string out;
    writeDouble(out, d);
    EXPECT_EQ(out, "null");
  }
}

TEST(JsonWriteDouble, EveryWrittenValueReadsBackTheSame) {
  // Doubles across the whole exponent range, each written and read again by the host.
  for (int e = -325; e <= 308; ++e) {
    for (double m :
         {1.0, 1.5, 2.2250738585072014, 9.999999999999999, 3.141592653589793, 1.9166059418834666}) {
      const double d = m * std::pow(10.0, e);
      // The ends of the range leave what a double can hold: 9.999999999999999 times 1e308
      // overflows to infinity, and at e = -325 the power is already 0. Neither can test a round
      // trip.
      if (!std::isfinite(d) || d == 0)
        continue;
      std::string out;
      writeDouble(out, d);
      const std::optional<boost::json::value> back = parse(out);
      // The kind matters as well as the value: a whole number written without .0 or an exponent
      // would come back as an integer.
      ASSERT_TRUE(back && back->is_double()) << out;
      EXPECT_EQ(back->get_double(), d) << out;
    }
  }
}

TEST(JsonParse, ReadsDoublesExactly) {
  // Boost.JSON's parser alone reads some of these one unit in the last place off.
  for (double d : {1916.6059418834666, -196151413.34417382, 4.657141897423097e-10,
                   -3.6357301172578564e-06, 0.1, 2.2250738585072014e-308, 5e-324}) {
    std::string text;
    writeDouble(text, d);
    const auto v = parse(text);
    ASSERT_TRUE(v) << text;
    EXPECT_EQ(v->as_double(), d) << text;
  }
  // Out-of-range numbers parse instead of failing: 1e999 becomes infinity and is written as null,
  // and 1e-999 becomes 0.0. The 30-digit integer does not fit in 64 bits, so it is held as a
  // double and loses its last digits.
  const auto huge = parse("[1e999,-1e999,1e-999,123456789012345678901234567890]");
  ASSERT_TRUE(huge);
  EXPECT_EQ(write(*huge), "[null,null,0.0,1.2345678901234568e29]");
}

TEST(JsonQuote, EscapesExactlyTheControlsQuoteAndBackslash) {
  // Five controls have short escapes and the others use four lower-case hex digits. DEL, the slash
  // and multi-byte UTF-8 pass through as they are. The case with \x00 gives its length, since a
  // plain literal would end at the NUL.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", R"("plain")"},
      {"", R"("")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x0b\x1b", R"("\u000b\u001b")"},
      {"\x7f", "\"\x7f\""},
      {"a/b</script>", R"("a/b</script>")"},
      {"Rp \xE2\x80\x94 \xF0\x9F\x98\x80", "\"Rp \xE2\x80\x94 \xF0\x9F\x98\x80\""},
      {"\xE2\x80\xA8", "\"\xE2\x80\xA8\""},
  };
  for (const auto& [in, expected] : cases)
    EXPECT_EQ(quote(in), expected);
}

TEST(JsonWrite, SortsMembersByByteOrderAtEveryLevel) {
  const auto v = parse(R"({"b":1,"a":{"z":[{"y":1,"x":2}],"B":true,"\u00e9":0,"_":null}})");
  ASSERT_TRUE(v);
  // "B" (0x42) < "_" (0x5f) < "z" (0x7a) < "é" (0xc3 0xa9): byte order, not locale order.
  EXPECT_EQ(write(*v), R"({"a":{"B":true,"_":null,"z":[{"x":2,"y":1}],"é":0},"b":1})");
}

TEST(JsonWrite, KeepsIntegersAndDoublesApart) {
  const auto v =
      parse(R"([25000,25000.0,-7,18446744073709551615,-9223372036854775808,1E2,0.5,[],{}])");
  ASSERT_TRUE(v);
  EXPECT_EQ(write(*v),
            "[25000,25000.0,-7,18446744073709551615,-9223372036854775808,100.0,0.5,[],{}]");
}

TEST(JsonWrite, ObjectsLargerThanTheInlineSortBuffer) {
  boost::json::object obj;
  std::string expected = "{";
  // Keys go in from 140 down to 100, so output in insertion order would fail. All have three
  // digits, which makes byte order equal to the numeric order that expected is built in.
  for (int i = 40; i >= 0; --i)
    obj[std::to_string(100 + i)] = i;
  for (int i = 0; i <= 40; ++i)
    expected += (i ? "," : "") + quote(std::to_string(100 + i)) + ":" + std::to_string(i);
  expected += "}";
  EXPECT_EQ(write(obj), expected);
}

TEST(JsonParse, RejectsTrailingContentAndExcessNesting) {
  EXPECT_TRUE(parse(" {\"a\":1} \n"));
  EXPECT_FALSE(parse("{\"a\":1} x"));
  EXPECT_FALSE(parse("{\"a\":1}{}"));
  EXPECT_FALSE(parse("ping"));
  EXPECT_FALSE(parse(""));
  EXPECT_FALSE(parse("[1,]"));
  EXPECT_FALSE(parse("{\"a\":1 /* c */}"));
  EXPECT_FALSE(parse("\"\xff\""));  // invalid UTF-8 inside a string

  const auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  // The limit is inclusive: kMaxDepth open arrays parse and one more is refused.
  EXPECT_TRUE(parse(nested(kMaxDepth)));
  EXPECT_FALSE(parse(nested(kMaxDepth + 1)));
  EXPECT_FALSE(parse(nested(1'000'000)));
}

}  // namespace
}  // namespace sorabel::json
