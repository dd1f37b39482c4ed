#include "base/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorabel::unicode {
namespace {

TEST(Unicode, TrimRemovesUnicodeWhiteSpaceOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"  key  ", "key"},
      {"\t\r\nkey\r\n", "key"},
      {"\xC2\xA0key\xE3\x80\x80", "key"},              // no-break space, ideographic space
      {"\xC2\x85key\xE2\x80\xA8\xE2\x80\xA9", "key"},  // NEL, line and paragraph separator
      {"\xE2\x80\x8Bkey", "\xE2\x80\x8Bkey"},          // zero-width space is not White_Space
      {"a b", "a b"},
      {"   ", ""},
      {"", ""},
      {"\xFF key \xFF", "\xFF key \xFF"},  // invalid bytes are not white space
  };
  for (const auto& [in, expected] : cases)
    EXPECT_EQ(trim(in), expected) << in;
  EXPECT_TRUE(isBlank(" \t\xC2\xA0"));
  EXPECT_TRUE(isBlank(""));
  EXPECT_FALSE(isBlank(" - "));
}

TEST(Unicode, SplitWordsAtRunsOfWhiteSpace) {
  EXPECT_EQ(splitWords("  halo \t\n semua\xC2\xA0orang  "),
            (std::vector<std::string_view>{"halo", "semua", "orang"}));
  EXPECT_TRUE(splitWords(" \r\n ").empty());
  EXPECT_EQ(splitWords("satu"), std::vector<std::string_view>{"satu"});
}

TEST(Unicode, ToLowerUsesTheFullRootMapping) {
  const std::pair<std::string, std::string> cases[] = {
      {"BODOH! Ok", "bodoh! ok"},
      {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},  // ÉTÉ
      {"\xC4\xB0", "i\xCC\x87"},                   // İ becomes two characters
      {"I", "i"},                                  // root locale: no Turkish dotless i
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},  // ΣΑΣ: final sigma
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"", ""},
  };
  for (const auto& [in, expected] : cases)
    EXPECT_EQ(toLower(in), expected) << in;
}

TEST(Unicode, CountsAndCutsScalarValues) {
  const std::string text = "a\xC3\xA9\xE2\x80\x94\xF0\x9F\x98\x80z";  // a é — 😀 z
  EXPECT_EQ(scalarCount(text), 5u);
  EXPECT_EQ(prefixScalars(text, 0), "");
  EXPECT_EQ(prefixScalars(text, 3), "a\xC3\xA9\xE2\x80\x94");
  EXPECT_EQ(prefixScalars(text, 4), "a\xC3\xA9\xE2\x80\x94\xF0\x9F\x98\x80");
  EXPECT_EQ(prefixScalars(text, UINT64_MAX), text);
  // A cut never splits a sequence, valid or not; an ill-formed sequence counts once.
  EXPECT_EQ(scalarCount("\xF0\x9F\x98"), 1u);
  EXPECT_EQ(scalarCount("\xFF\xFE"), 2u);
  EXPECT_EQ(prefixScalars("\xF0\x9F\x98x", 1), "\xF0\x9F\x98");
}

TEST(Unicode, SanitizeReplacesEachIllFormedSequence) {
  const std::pair<std::string, std::string> cases[] = {
      {"ok \xC3\xA9", "ok \xC3\xA9"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xF0\x9F\x98", "\xEF\xBF\xBD"},                          // truncated 4-byte sequence: one
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {std::string("\0", 1), std::string("\0", 1)},
  };
  for (const auto& [in, expected] : cases) {
    EXPECT_EQ(sanitize(in), expected);
    EXPECT_EQ(isValid(in), in == expected);
    EXPECT_TRUE(isValid(sanitize(in)));
    EXPECT_EQ(scalarCount(in), scalarCount(expected));
  }
}

}  // namespace
}  // namespace sorabel::unicode
