#include "donations/censor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorabel {
namespace {

using Words = std::vector<std::string>;

TEST(ParseBadWords, TrimsLowerCasesAndDropsEmpties) {
  EXPECT_EQ(parseBadWords(" Anjing , ,bodoh"), (Words{"anjing", "bodoh"}));
  EXPECT_EQ(parseBadWords(""), Words{});
  EXPECT_EQ(parseBadWords(",,\t, \xC2\xA0,"), Words{});
  EXPECT_EQ(parseBadWords("\xC3\x89T\xC3\x89\n,a b"), (Words{"\xC3\xA9t\xC3\xA9", "a b"}));
  EXPECT_EQ(parseBadWords("x,x"), (Words{"x", "x"}));
}

TEST(CensorText, HidesWholePiecesSplitAtSpacesOnly) {
  const Words list = parseBadWords(" Anjing , ,bodoh");
  const std::pair<std::string, std::string> cases[] = {
      {"Dasar BODOH! ok", "Dasar ****** ok"},
      {"bodoh", "*****"},
      {"kamu anjingnya", "kamu ******"},  // ten characters, capped at six
      {"bodoh\nbanget", "******"},        // only U+0020 splits
      {"bodoh\tx", "******"},
      {"  bodoh  ok ", "  *****  ok "},  // every space survives, empty pieces too
      {"BoDoH", "*****"},
      {"b\xC3\xB8"
       "doh",
       "b\xC3\xB8"
       "doh"},  // accents are not folded
      {"\xC3\xA9"
       "bodoh",
       "******"},  // six characters (seven bytes)
      {"bod oh", "bod oh"},
      {"", ""},
  };
  for (const auto& [in, expected] : cases)
    EXPECT_EQ(censorText(in, list), expected) << in;
}

TEST(CensorText, CountsCharactersOfThePieceBeforeLowerCasing) {
  // İ lower-cases to two characters; the piece still has three.
  const Words list = parseBadWords("i");
  EXPECT_EQ(censorText("\xC4\xB0"
                       "ab x",
                       list),
            "*** x");
  EXPECT_EQ(censorText("a  b", parseBadWords("a")), "*  b");
  EXPECT_EQ(censorText("\xC3\xA9", parseBadWords("\xC3\x89")), "*");
}

TEST(CensorText, MatchesNeverSpanPieces) {
  const std::pair<std::string, std::string> cases[] = {
      {"a b", "a b"},  // a bad word with a space never matches
      {"xa bx", "xa bx"},
      {"ya byy a b", "ya byy a b"},
      {"a bc", "a **"},  // "bc" on its own still does
  };
  const Words list = parseBadWords("a b,bc");
  for (const auto& [in, expected] : cases)
    EXPECT_EQ(censorText(in, list), expected) << in;
  // Final sigma depends on what follows; a space ends that context, so each piece lower-cases
  // as it would alone: "ΑΣ" -> "ας" matches, "ΣΑ" -> "σα" does not.
  EXPECT_EQ(censorText("\xCE\x91\xCE\xA3 \xCE\xA3\xCE\x91", parseBadWords("\xCF\x82")),
            "** \xCE\xA3\xCE\x91");
  // Overlapping and repeated matches in several pieces.
  EXPECT_EQ(censorText("aaa b aa aaaa", parseBadWords("aa")), "*** b ** ****");
}

TEST(CensorText, EmptyListLeavesTheTextUnchanged) {
  EXPECT_EQ(censorText("  Dasar BODOH! ", {}), "  Dasar BODOH! ");
}

}  // namespace
}  // namespace sorabel
