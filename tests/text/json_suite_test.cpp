// Every file of the public JSON parsing test suite through the host's JSON entry points.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/json.h"
#include "saweria/decoder.h"
#include "tests/text/reference_decoder.h"

namespace sorabel {
namespace {

namespace fs = std::filesystem;

const fs::path kSuite =
    fs::path(SORABEL_SOURCE_DIR) / ".." / "shared" / "testdata" / "jsontestsuite" / "test_parsing";

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The text as the value of each member the decoder reads, and as an element of data.
std::vector<std::string> placements(const std::string& text) {
  std::vector<std::string> out;
  const std::string head = R"({"type":"donation","data":[)";
  out.push_back(head + text + "]}");
  out.push_back(head + "{},7," + text + R"(,{"donator":"z"}]})");
  for (const char* key : {"donator", "amount", "message", "tts", "media", "other"}) {
    out.push_back(head + "{\"" + key + "\":" + text + R"(,"message":"m"}]})");
    out.push_back(head + R"({"media":{"a":1},"tts":"t",")" + key + "\":" + text + "}]}");
  }
  out.push_back(R"({"data":[{"media":)" + text + R"(}],"type":"donation","x":)" + text + "}");
  return out;
}

TEST(JsonTestSuite, AcceptsYRejectsNAndSurvivesEverything) {
  if (!fs::is_directory(kSuite))
    GTEST_SKIP() << "JSON test suite not found at " << kSuite << " (shared test data absent)";
  int files = 0;
  for (const auto& entry : fs::directory_iterator(kSuite)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".json")
      continue;
    ++files;
    const std::string text = readFile(entry.path());
    const std::optional<boost::json::value> v = json::parse(text);
    if (name.starts_with("y_")) {
      EXPECT_TRUE(v) << name;
    } else if (name.starts_with("n_")) {
      EXPECT_FALSE(v) << name;
    }
    if (v) {
      // What parses must write and read back to the same text (non-finite numbers such as
      // 1e999 become null on the first write).
      const std::string written = json::write(*v);
      const std::optional<boost::json::value> back = json::parse(written);
      EXPECT_TRUE(back && json::write(*back) == written) << name;
    }
    // The stream decoder sees the same text alone and in every place of a donation message,
    // and must read it as the plain member-by-member reading does.
    EXPECT_TRUE(decodeDonations(text).empty()) << name;
    for (const std::string& message : placements(text)) {
      const auto decoded = decodeDonations(message);
      EXPECT_EQ(decoded, testing::referenceDecode(message)) << name << " in " << message;
      if (v) {
        EXPECT_FALSE(decoded.empty()) << name << " in " << message;
      }
    }
  }
  EXPECT_GT(files, 300);
}

}  // namespace
}  // namespace sorabel
