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

TEST(CensorText, EmptyListLeavesTheTextUnchanged) {
  EXPECT_EQ(censorText("  Dasar BODOH! ", {}), "  Dasar BODOH! ");
}

}  // namespace
}  // namespace sorabel
