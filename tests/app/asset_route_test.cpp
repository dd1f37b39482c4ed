// Which asset answers a private-scheme address, and that the embedded blocks are the files.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/asset_route.h"
#include "platform/embedded_assets.h"

namespace sorabel::platform {
namespace {

struct RouteCase {
  const char* uri;
  Asset asset;
  const char* contentType;
};

// The cases fix three rules: the query and fragment are cut off before matching, the path must
// then match exactly, including case and slashes, and an address that matches no asset gets the
// control panel, not an error.
TEST(AssetRoute, AddressesPickTheirAsset) {
  const RouteCase cases[] = {
      {"sorabel://localhost/", Asset::ControlPanel, "text/html; charset=utf-8"},
      {"sorabel://localhost", Asset::ControlPanel, "text/html; charset=utf-8"},
      {"sorabel://localhost/index.html", Asset::ControlPanel, "text/html; charset=utf-8"},
      {"sorabel://localhost/favicon.ico", Asset::ControlPanel, "text/html; charset=utf-8"},
      {"sorabel://localhost/logo.png", Asset::Logo, "image/png"},
      {"sorabel://localhost/logo.png?v=2", Asset::Logo, "image/png"},
      {"sorabel://localhost/logo.png#top", Asset::Logo, "image/png"},
      {"sorabel://localhost?x=/logo.png", Asset::ControlPanel, "text/html; charset=utf-8"},
      {"sorabel://localhost/Logo.png", Asset::ControlPanel, "text/html; charset=utf-8"},
      {"sorabel://localhost/logo.PNG", Asset::ControlPanel, "text/html; charset=utf-8"},
      {"sorabel://localhost/logo.png/", Asset::ControlPanel, "text/html; charset=utf-8"},
      {"sorabel://localhost//logo.png", Asset::ControlPanel, "text/html; charset=utf-8"},
      {"sorabel://localhost/chime.wav", Asset::Chime, "audio/wav"},
      {"sorabel://localhost/chime.wav?t=1#x", Asset::Chime, "audio/wav"},
      {"sorabel://localhost/sub/chime.wav", Asset::ControlPanel, "text/html; charset=utf-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    // Runs both steps together, from the full address to its path and from the path to the asset,
    // so a case fails if either one changes.
    const AssetRoute route = routeAsset(requestPath(c.uri));
    EXPECT_EQ(route.asset, c.asset);
    EXPECT_EQ(route.contentType, c.contentType);
  }
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The length comes from the span and not from a terminator, so NUL bytes inside an image or sound
// are kept.
std::string bytesOf(Asset asset) {
  const auto span = embeddedAsset(asset);
  return {reinterpret_cast<const char*>(span.data()), span.size()};
}

TEST(EmbeddedAssets, AreTheCommittedFilesByteForByte) {
  const std::string assets = std::string(SORABEL_SOURCE_DIR) + "/ui/assets/";
  for (auto [asset, file] : {std::pair{Asset::Logo, "logo.png"},
                             {Asset::Chime, "chime.wav"},
                             {Asset::WindowIcon, "icon48.png"}}) {
    SCOPED_TRACE(file);
    const std::string expected = readFile(assets + file);
    // readFile gives an empty string for a file it cannot open. Without this check, a missing file
    // and an empty block would compare equal.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(bytesOf(asset), expected);
  }
}

TEST(EmbeddedAssets, ControlPanelIsTheBuiltDocument) {
  const std::string document = bytesOf(Asset::ControlPanel);
  // The first 15 characters are exactly as long as the doctype compared below.
  ASSERT_GT(document.size(), 15u);
  std::string head = document.substr(0, 15);
  // A doctype may be written in either case. tolower needs a value in the unsigned char range,
  // hence the inner cast.
  for (char& c : head)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(head, "<!doctype html>");
  // This works for the text document only; the binary assets may hold NUL bytes of their own.
  EXPECT_EQ(document.find('\0'), std::string::npos) << "the NUL after the block leaked in";
}

}  // namespace
}  // namespace sorabel::platform
