/*
 * Covers the number reading that the decoder's amounts rest on, in three layers. parseDecimal
 * turns a whole text into a double or nothing, readNumber applies that to a JSON value with a
 * fallback, and member looks up the value and gives a null pointer when there is none, which
 * readNumber accepts.
 */
#include "base/read_number.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <cmath>
#include <limits>
#include <optional>

namespace sorabel {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ParseDecimal, AcceptsTheGrammar) {
  // Overflow and underflow are results, not failures: "1e999" is infinity and "1e-999" is 0. The
  // twenty-digit exponents are too large for a 64-bit integer themselves, and a zero mantissa must
  // still win over them.
  const std::pair<const char*, double> cases[] = {
      {"25000", 25000},
      {"25.000", 25},
      {"+5", 5},
      {"-5", -5},
      {"0", 0},
      {"007", 7},
      {".5", 0.5},
      {"5.", 5},
      {"-.5", -0.5},
      {"1e3", 1000},
      {"1E3", 1000},
      {"1e+3", 1000},
      {"2.5e-3", 0.0025},
      {"1e999", kInf},
      {"-1e999", -kInf},
      {"1e-999", 0},
      {"1e99999999999999999999", kInf},
      {"0e99999999999999999999", 0},
      {"inf", kInf},
      {"-Infinity", -kInf},
      {"+INF", kInf},
      {"iNfInItY", kInf},
      {"0.1", 0.1},
      {"10.000", 10},
      {"123456789012345678901234567890", 1.2345678901234568e29},
  };
  for (const auto& [text, expected] : cases) {
    const std::optional<double> got = parseDecimal(text);
    ASSERT_TRUE(got) << text;
    EXPECT_EQ(*got, expected) << text;
  }
  // Negative zero compares equal to 0 and NaN compares unequal to itself, so the table's EXPECT_EQ
  // could check neither.
  EXPECT_TRUE(std::signbit(*parseDecimal("-0")));
  for (const char* text : {"nan", "NaN", "-nan", "+NAN"}) {
    ASSERT_TRUE(parseDecimal(text)) << text;
    EXPECT_TRUE(std::isnan(*parseDecimal(text))) << text;
  }
}

TEST(ParseDecimal, RejectsEverythingElse) {
  for (const char* text :
       {"",      "+",     "-",        ".",       "+.",        "e5",    ".e5",  "1e",
        "1e+",   "1.2.3", "Rp25.000", "25,000",  "1,5",       " 5",    "5 ",   "5\n",
        "1_000", "0x10",  "0x1p3",    "infinit", "infinityy", "nana",  "in f", "++5",
        "+-5",   "--5",   "5e5e5",    "١٢",      "５",        "1e5.5", "true", "null"}) {
    EXPECT_FALSE(parseDecimal(text)) << '"' << text << '"';
  }
  // The explicit length keeps the NUL in the view; built from the bare literal, it would be "5"
  // and be accepted.
  EXPECT_FALSE(parseDecimal(std::string_view("5\0", 2)));
}

TEST(ReadNumber, TakesNumbersAndNumericStringsElseTheDefault) {
  const auto read = [](const char* json) {
    const boost::json::value v = boost::json::parse(json);
    return readNumber(&v, -1);
  };
  EXPECT_EQ(read("25000"), 25000);
  EXPECT_EQ(read("25000.5"), 25000.5);
  // The largest unsigned 64-bit integer has no exact double; both sides round to
  // 18446744073709551616.
  EXPECT_EQ(read("18446744073709551615"), 18446744073709551615.0);
  EXPECT_EQ(read("-9223372036854775808"), -9223372036854775808.0);
  EXPECT_EQ(read(R"("10000")"), 10000);
  EXPECT_EQ(read(R"("10.000")"), 10);
  EXPECT_EQ(read(R"("inf")"), kInf);
  for (const char* fallback : {R"("")", R"("abc")", R"(" 5")", "true", "null", "[]", "{}", "[5]"})
    EXPECT_EQ(read(fallback), -1) << fallback;
  EXPECT_EQ(readNumber(nullptr, 42), 42);
}

TEST(Member, FindsMembersOfObjectsOnly) {
  const boost::json::value obj = boost::json::parse(R"({"a":1,"b":null})");
  ASSERT_NE(member(obj, "a"), nullptr);
  EXPECT_EQ(member(obj, "a")->as_int64(), 1);
  // A member holding null is found, unlike an absent one. referenceDecode depends on this
  // difference when it derives media from tts.
  ASSERT_NE(member(obj, "b"), nullptr);
  EXPECT_TRUE(member(obj, "b")->is_null());
  EXPECT_EQ(member(obj, "A"), nullptr);
  EXPECT_EQ(member(boost::json::parse(R"([{"a":1}])"), "a"), nullptr);
  EXPECT_EQ(member(boost::json::parse(R"("a")"), "a"), nullptr);
}

}  // namespace
}  // namespace sorabel
