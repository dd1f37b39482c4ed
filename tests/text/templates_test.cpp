/*
 * Checks how a donation becomes display text. formatAmount and cleanMessage are tested alone
 * first, then fillTemplate, whose results show both at work: {jumlah} takes the formatted amount
 * and {pesan} the cleaned message, while {nama} takes the donator text. Inputs are small JSON
 * objects, often with missing or wrongly typed members, and those must give "0" or empty text
 * rather than an error.
 */
#include "donations/templates.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <cstdint>
#include <string>

namespace sorabel {
namespace {

// Parses without going through the decoder, so a case can hold what decodeDonations would have
// replaced, such as a text amount.
boost::json::object donation(const char* json) {
  return boost::json::parse(json).as_object();
}

TEST(FormatAmount, RoundsHalfToEvenAndGroupsWithPoints) {
  // Ties go to the even neighbour: 2500.5 gives 2.500 and 2501.5 gives 2.502, but 2500.500001 is
  // past the tie and gives 2.501. Unlike readNumber, numeric text is not read here, so "25000"
  // gives 0, as do negative amounts.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"amount":25000.0})", "25.000"},
      {R"({"amount":1000000})", "1.000.000"},
      {R"({"amount":999})", "999"},
      {R"({"amount":1000})", "1.000"},
      {R"({"amount":100000})", "100.000"},
      {R"({"amount":0})", "0"},
      {R"({})", "0"},
      {R"({"amount":"25000"})", "0"},
      {R"({"amount":null})", "0"},
      {R"({"amount":-5000})", "0"},
      {R"({"amount":-0.0})", "0"},
      {R"({"amount":0.4})", "0"},
      {R"({"amount":0.5})", "0"},
      {R"({"amount":1.5})", "2"},
      {R"({"amount":2500.5})", "2.500"},
      {R"({"amount":2501.5})", "2.502"},
      {R"({"amount":2500.500001})", "2.501"},
      {R"({"amount":18446744073709551615})", "18.446.744.073.709.551.616"},
      {R"({"amount":1e21})", "1.000.000.000.000.000.000.000"},
      {R"({"amount":1e23})", "99.999.999.999.999.991.611.392"},  // the double's exact value
  };
  for (const auto& [json, expected] : cases)
    EXPECT_EQ(formatAmount(donation(json)), expected) << json;

  boost::json::object infinite;
  infinite["amount"] = std::numeric_limits<double>::infinity();
  EXPECT_EQ(formatAmount(infinite), "0");
  boost::json::object largest;
  largest["amount"] = std::numeric_limits<double>::max();
  const std::string text = formatAmount(largest);
  // The largest double has 309 digits, which form 103 groups of three with 102 points between
  // them.
  EXPECT_EQ(text.size(), 309u + 102u);
  EXPECT_EQ(text.substr(0, 8), "179.769.");
}

TEST(CleanMessage, CutsThenDropsLinksAndCollapsesWhiteSpace) {
  const struct {
    const char* json;
    std::uint64_t maxChars;
    const char* expected;
  } cases[] = {
      {R"({"message":"halo semua"})", 5, "halo"},
      {R"({"message":"halo semua"})", 0, ""},
      {R"({"message":"halo semua"})", 200, "halo semua"},
      {R"({"message":"  satu\n\ndua\t tiga  \r\n"})", 200, "satu dua tiga"},
      {R"({"message":"a\u00a0b\u3000c"})", 200, "a b c"},
      {R"({"message":"lihat https://x.id www.x.id HTTP://X.ID httpd wwwx ok"})", 200,
       "lihat HTTP://X.ID wwwx ok"},
      {R"({"message":"https://saweria.co/abc"})", 200, ""},
      {R"({"message":"cek http"})", 8, "cek"},       // the cut link still begins with http
      {R"({"message":"cek www.x"})", 7, "cek www"},  // "www" without the point stays
      {R"({"message":"\u00e9\u00e9\u00e9 \u00e9"})", 3, "\u00e9\u00e9\u00e9"},
      {R"({"message":42})", 200, ""},
      {R"({})", 200, ""},
      {R"({"message":"{nama}"})", 200, "{nama}"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cleanMessage(donation(c.json), c.maxChars), c.expected) << c.json;
}

TEST(FillTemplate, ReplacesPlaceholdersInOrder) {
  // The replacements run one after another over the whole text: {nama}, then {jumlah}, then
  // {pesan}. A donator named "{jumlah}" is therefore filled in by the next step and gives 5.000,
  // while "{nama}" inside a message stays because its step is over. Spaces in the template itself
  // are not collapsed.
  const struct {
    const char* templ;
    const char* json;
    const char* expected;
  } cases[] = {
      {"{nama} nyawer Rp{jumlah}", R"({"donator":"Penonton","amount":10000})",
       "Penonton nyawer Rp10.000"},
      {"{nama} nyawer {jumlah} rupiah. {pesan}",
       R"({"donator":"Budi","amount":25000.0,"message":"semangat  bang\nhttps://x"})",
       "Budi nyawer 25.000 rupiah. semangat bang"},
      {"tanpa penanda", R"({"donator":"A"})", "tanpa penanda"},
      {"{jumlah}{jumlah}", R"({"amount":1500})", "1.5001.500"},
      {"{Nama} {NAMA} { nama} {nama", R"({"donator":"A"})", "{Nama} {NAMA} { nama} {nama"},
      {"{nama}", R"({"donator":"{jumlah}","amount":5000})", "5.000"},
      {"{nama}|{pesan}", R"({"donator":"{pesan}","message":"hai"})", "hai|hai"},
      {"{pesan}", R"({"donator":"A","message":"{nama}"})", "{nama}"},
      {"[{nama}]", R"({"donator":42})", "[]"},
      {"{nama}{nama}}", R"({"donator":"x"})", "xx}"},
      {"", R"({"donator":"x"})", ""},
      {"  {pesan}  ", R"({"message":"  a  "})", "  a  "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fillTemplate(c.templ, donation(c.json), 200), c.expected) << c.templ;
}

TEST(FillTemplate, LimitAppliesToTheMessageOnly) {
  const auto d = donation(R"({"donator":"Nama Yang Panjang","message":"satu dua tiga"})");
  EXPECT_EQ(fillTemplate("{nama}: {pesan}", d, 3), "Nama Yang Panjang: sat");
  EXPECT_EQ(fillTemplate("{nama}: {pesan}", d, 0), "Nama Yang Panjang: ");
}

}  // namespace
}  // namespace sorabel
