/*
 * Feeds stream messages to the decoder as text and checks the result at two levels. Most tests
 * call decodeDonations and compare the objects, either as written JSON or against referenceDecode,
 * which reads the same message from a fully parsed value. The last test goes one level up: decode
 * starts pipeline tasks on an io_context, and the scripts they post are gathered by a sink and
 * parsed back. Expected strings list their keys in byte order because json::write sorts members.
 */
#include "saweria/decoder.h"
#include "donations/donation_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <memory>
#include <mutex>
#include <string>

#include "base/json.h"
#include "host/host_state.h"
#include "tests/text/reference_decoder.h"

namespace sorabel {
namespace {

// The donations of one message, each written as the host writes it.
std::vector<std::string> decoded(const std::string& text) {
  std::vector<std::string> out;
  for (const auto& d : decodeDonations(text))
    out.push_back(json::write(d));
  return out;
}

// A wrong count comes back as a sentence instead of an exception or an empty string, so the
// caller's EXPECT_EQ prints what happened.
std::string oneItem(const std::string& item) {
  const std::vector<std::string> all = decoded(R"({"type":"donation","data":[)" + item + "]}");
  return all.size() == 1 ? all[0] : "expected one donation, got " + std::to_string(all.size());
}

TEST(DecodeDonations, FillsEveryMemberWithItsDefault) {
  // The media default hangs on whether tts is present, not on its value: {} gives media true,
  // while {"tts":null} gives false even though tts itself falls back to "". An object in media is
  // kept whole; other kinds get that default. An empty donator string stays empty, but a number
  // there becomes "Seseorang". The incoming id and test values are not carried over.
  const std::pair<const char*, const char*> cases[] = {
      {"{}",
       R"({"amount":0.0,"donator":"Seseorang","media":true,"message":"","test":false,"tts":""})"},
      {"7",
       R"({"amount":0.0,"donator":"Seseorang","media":true,"message":"","test":false,"tts":""})"},
      {R"({"donator":"Budi","amount":25000,"message":"halo","tts":"https://t/x.mp3",)"
       R"("media":{"src":"v","start":3},"id":"x","test":true})",
       R"({"amount":25000.0,"donator":"Budi","media":{"src":"v","start":3},"message":"halo",)"
       R"("test":false,"tts":"https://t/x.mp3"})"},
      {R"({"tts":null})",
       R"({"amount":0.0,"donator":"Seseorang","media":false,"message":"","test":false,"tts":""})"},
      {R"({"tts":"abc","media":[1]})",
       R"({"amount":0.0,"donator":"Seseorang","media":false,"message":"","test":false,"tts":"abc"})"},
      {R"({"media":"x"})",
       R"({"amount":0.0,"donator":"Seseorang","media":true,"message":"","test":false,"tts":""})"},
      {R"({"donator":"","message":"","media":null})",
       R"({"amount":0.0,"donator":"","media":true,"message":"","test":false,"tts":""})"},
      {R"({"donator":42,"message":["m"],"tts":7})",
       R"({"amount":0.0,"donator":"Seseorang","media":false,"message":"","test":false,"tts":""})"},
  };
  for (const auto& [item, expected] : cases)
    EXPECT_EQ(oneItem(item), expected) << item;
}

TEST(DecodeDonations, ReadsTheAmountAsADouble) {
  // A point in text is a decimal point, so "25.000" gives 25.0. Text that is no number gives 0.0,
  // whereas infinity and NaN, including the overflowing "1e999", give null.
  const std::pair<const char*, const char*> cases[] = {
      {"25000", "25000.0"},      {"25000.0", "25000.0"},
      {R"("25000")", "25000.0"}, {R"("25.000")", "25.0"},
      {R"("Rp25.000")", "0.0"},  {R"("")", "0.0"},
      {"true", "0.0"},           {R"("1e999")", "null"},
      {R"("inf")", "null"},      {R"("-Infinity")", "null"},
      {R"("nan")", "null"},      {"-5", "-5.0"},
      {"1e16", "1e16"},          {"18446744073709551615", "1.8446744073709552e19"},
  };
  for (const auto& [amount, expected] : cases) {
    // amount sorts first among the members and a written number holds no comma, so the text before
    // the first comma is the opening brace, the key and the value.
    const std::string written = oneItem(std::string(R"({"amount":)") + amount + "}");
    EXPECT_EQ(written.substr(0, written.find(',')), std::string(R"({"amount":)") + expected)
        << amount;
  }
}

TEST(DecodeDonations, OnlyExactDonationMessagesWithAnArrayYieldDonations) {
  for (const char* text :
       {"ping", "", R"({"type":"donation","data":[{}]} x)", R"({"type":"Donation","data":[{}]})",
        R"({"type":"donations","data":[{}]})", R"({"type":"donation ","data":[{}]})",
        R"({"type":["donation"],"data":[{}]})", R"({"data":[{}]})",
        R"({"type":"donation","data":{}})", R"({"type":"donation"})",
        R"({"type":"donation","data":[]})", R"([{"type":"donation","data":[{}]}])",
        R"("donation")"}) {
    EXPECT_TRUE(decodeDonations(text).empty()) << text;
  }
  // A null element still counts as a donation, filled with defaults, and the order of data is
  // kept. Here type follows data, so the items arrive before the decoder can know the message is a
  // donation.
  const std::vector<std::string> three =
      decoded(R"({"data":[{"donator":"a"},null,{"donator":"c"}],"type":"donation","x":1})");
  ASSERT_EQ(three.size(), 3u);
  EXPECT_NE(three[0].find(R"("donator":"a")"), std::string::npos);
  EXPECT_NE(three[1].find(R"("donator":"Seseorang")"), std::string::npos);
  EXPECT_NE(three[2].find(R"("donator":"c")"), std::string::npos);
}

TEST(DecodeDonations, ReadsAsTheParsedValueWouldBeRead) {
  // Member order, duplicates (the last one counts), nesting and escapes: the event-driven
  // reading must agree with reading the parsed value.
  const char* messages[] = {
      R"({"data":[{"donator":"a"}],"type":"donation"})",
      R"({"type":"donation","type":"x","data":[{}]})",
      R"({"type":"x","type":"donation","data":[{}]})",
      R"({"type":"donation","data":[{}],"data":{}})",
      R"({"type":"donation","data":{},"data":[{},{}]})",
      R"({"type":"donation","data":[[{"donator":"nested"}],{"x":{"donator":"deep"}}]})",
      R"({"type":"donation","data":[{"donator":"a","donator":7,"message":"m","message":"n"}]})",
      R"({"type":"donation","data":[{"media":{"a":1},"media":"x","tts":null}]})",
      R"({"type":"donation","data":[{"media":"x","media":{"a":[1,{"b":[]}],"c":2.5e-7}}]})",
      R"({"type":"donation","data":[{"media":{"media":{"tts":1}},"amount":"1e3","amount":[]}]})",
      R"({"type":"donation","data":[{"amount":5,"amount":"7.5"},{"amount":1916.6059418834666}]})",
      R"({"type":"donation","data":[{"donator":"\u0042\"\\\n\ud83d\ude00","tts":"\/"}]})",
      R"({"t\u0079pe":"donation","d\u0061ta":[{"m\u0065dia":{"k\u0065y":"v"}}]})",
      R"({"x":{"type":"donation","data":[{}]},"type":"donation","data":[true,null,"s",1.5]})",
      R"({"type":"donation","data":[{"donator":{"donator":"inner"}}],"extra":[[[{}]]]})",
  };
  for (const char* m : messages)
    EXPECT_EQ(decodeDonations(m), testing::referenceDecode(m)) << m;
  // Agreement with the reference would also hold if both were wrong alike, so two duplicate cases
  // get fixed counts: the last data is an object in messages[3], giving 0, and a two-element array
  // in messages[4], giving 2. Inserting a message before these shifts the indexes.
  EXPECT_EQ(decoded(messages[3]).size(), 0u);
  EXPECT_EQ(decoded(messages[4]).size(), 2u);
}

TEST(DecodeDonations, DonationsOutliveTheParsedMessage) {
  // Long strings and a large media object put the parsed message beyond the stack arena;
  // the donations must own copies (ASan catches a dangling reference here).
  const std::string longText(10000, 'x');
  std::string media = R"({"list":[)";
  for (int i = 0; i < 500; ++i)
    media += (i ? "," : "") + json::quote(longText.substr(0, 50));
  media += "]}";
  const auto donations = decodeDonations(R"({"type":"donation","data":[{"donator":")" + longText +
                                         R"(","media":)" + media + "}]}");
  ASSERT_EQ(donations.size(), 1u);
  EXPECT_EQ(donations[0].at("donator").as_string(), longText);
  EXPECT_EQ(donations[0].at("media").at("list").as_array().size(), 500u);
  // A default storage_ptr stands for the default memory resource, so the object is not tied to an
  // arena that ends with the decodeDonations call.
  EXPECT_EQ(donations[0].storage(), boost::json::storage_ptr());
}

}  // namespace
}  // namespace sorabel

namespace sorabel {
namespace {

class RecordingSink : public EventSink {
 public:
  void post(std::string script) override {
    std::lock_guard lock(mutex_);
    scripts.push_back(std::move(script));
  }
  std::mutex mutex_;
  std::vector<std::string> scripts;
};

TEST(Decode, StartsOnePipelinePerItem) {
  boost::asio::io_context io;
  auto sink = std::make_shared<RecordingSink>();
  Services services;
  services.pipeline = makeDonationPipeline();
  auto state = std::make_shared<HostState>(io.get_executor(), sink, services);
  decode(R"({"type":"donation","data":[{"donator":"a"},{"donator":"b"},{"donator":"c"}]})", state);
  decode("ping", state);
  decode(R"({"type":"donation","data":{}})", state);
  // Runs the queued work on this thread and returns when none is left, so it has to come after the
  // decode calls and before scripts is read.
  io.run();
  std::vector<std::string> donators;
  for (const std::string& script : sink->scripts) {
    ASSERT_TRUE(script.starts_with("SR.onDonation(")) << script;
    // The prefix is 14 characters long; a length of size - 15 also drops the closing parenthesis
    // and leaves the JSON record.
    const auto record = json::parse(script.substr(14, script.size() - 15));
    ASSERT_TRUE(record) << script;
    donators.emplace_back(record->at("donator").as_string());
  }
  std::sort(donators.begin(), donators.end());  // the tasks may finish in any order
  EXPECT_EQ(donators, (std::vector<std::string>{"a", "b", "c"}));
}

}  // namespace
}  // namespace sorabel
