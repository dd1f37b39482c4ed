// The donation path that the stream drives, on one core: decode a Saweria message, censor
// the donor's name and message with a 20-word list, and write the SR.onDonation script and
// the push body. The pipeline's tasks, network and speech are left out: this measures the
// host's own text work per donation.
#include <benchmark/benchmark.h>

#include <boost/json/object.hpp>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "base/json.h"
#include "donations/censor.h"
#include "saweria/decoder.h"

namespace {

std::string readFile(const std::string& name) {
  std::ifstream in(std::string(SORABEL_BENCH_DIR) + "/" + name, std::ios::binary);
  if (!in)
    throw std::runtime_error("missing bench input " + name);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void censorMember(boost::json::object& donation, const char* key,
                  const std::vector<std::string>& badWords) {
  const boost::json::value* v = donation.if_contains(key);
  const std::string_view text = v && v->is_string() ? std::string_view(v->get_string()) : "";
  const std::string censored = sorabel::censorText(text, badWords);
  donation[key] = std::string_view(censored);
}

void DonationPath(benchmark::State& state) {
  const std::string message = readFile("message.json");
  std::string badWordsText = readFile("bad_words.txt");
  while (!badWordsText.empty() && badWordsText.back() == '\n')
    badWordsText.pop_back();
  const std::vector<std::string> badWords = sorabel::parseBadWords(badWordsText);
  if (badWords.size() != 20)
    throw std::runtime_error("expected a 20-word list");

  std::size_t donations = 0;
  for (auto _ : state) {
    for (boost::json::object& donation : sorabel::decodeDonations(message)) {
      censorMember(donation, "donator", badWords);
      censorMember(donation, "message", badWords);
      // As the pipeline does: one serialisation serves the page's script and the push body
      // ({"data":…,"kind":"donation"} is already in byte order).
      std::string record;
      sorabel::json::writeTo(record, donation);
      std::string script;
      script.reserve(record.size() + 16);
      script.append("SR.onDonation(").append(record).append(")");
      std::string pushBody;
      pushBody.reserve(record.size() + 28);
      pushBody.append(R"({"data":)").append(record).append(R"(,"kind":"donation"})");
      benchmark::DoNotOptimize(script);
      benchmark::DoNotOptimize(pushBody);
      ++donations;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(donations));
}
BENCHMARK(DonationPath);

// The stages alone, to show where the time of DonationPath goes.
void DecodeMessage(benchmark::State& state) {
  const std::string message = readFile("message.json");
  for (auto _ : state) {
    auto donations = sorabel::decodeDonations(message);
    benchmark::DoNotOptimize(donations);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DecodeMessage);

void CensorMessage(benchmark::State& state) {
  const std::vector<boost::json::object> donations =
      sorabel::decodeDonations(readFile("message.json"));
  const std::vector<std::string> badWords = sorabel::parseBadWords(readFile("bad_words.txt"));
  const std::string_view text = donations.at(0).at("message").as_string();
  for (auto _ : state) {
    std::string out = sorabel::censorText(text, badWords);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CensorMessage);

void WriteDonation(benchmark::State& state) {
  const std::vector<boost::json::object> donations =
      sorabel::decodeDonations(readFile("message.json"));
  if (donations.size() != 1)
    throw std::runtime_error("expected one donation");
  for (auto _ : state) {
    std::string out = sorabel::json::write(donations[0]);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(WriteDonation);

}  // namespace

BENCHMARK_MAIN();
