// The committed logo, icon and alert sound have the formats the app and the page rely on, and
// the sound is what tools/make-chime.cpp writes.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string asset(const char* name) {
  return std::string(SORABEL_SOURCE_DIR) + "/ui/assets/" + name;
}

// Big-endian, the order PNG uses. The casts through unsigned char keep bytes above 127 from being
// sign-extended into the higher bits. The caller makes sure that at + 3 is inside the string.
std::uint32_t be32(const std::string& s, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3]));
}
// Little-endian, the order WAV uses, for one to four bytes. It starts at the last byte and shifts:
// 44 AC 00 00 in hex becomes 0xAC44, which is 44100.
std::uint32_t le(const std::string& s, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i)
    v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

TEST(LogoFormat, Rgba8WithTransparentCornersAndAnOpaqueCentre) {
  for (auto [name, size] : {std::pair{"logo.png", 512}, {"icon48.png", 48}}) {
    SCOPED_TRACE(name);
    const std::string png = readFile(asset(name));
    // The 8-byte signature plus the 25-byte IHDR chunk (length, type, 13 data bytes, checksum).
    // With these present, the fixed offsets below stay in bounds.
    ASSERT_GE(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(be32(png, 16), static_cast<std::uint32_t>(size));
    EXPECT_EQ(be32(png, 20), static_cast<std::uint32_t>(size));
    EXPECT_EQ(png[24], 8) << "bit depth";
    EXPECT_EQ(png[25], 6) << "colour type RGBA";

    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(asset(name).c_str(), &error);
    ASSERT_NE(pixbuf, nullptr) << (error ? error->message : "");
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
    const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    // The factor 4 and offset 3 hold only for pixels with an alpha channel, hence the assertion
    // before it. Rows may be padded, so the row step is the stride and not the width times 4.
    auto alpha = [&](int x, int y) { return pixels[y * stride + x * 4 + 3]; };
    const int last = size - 1;
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_EQ(alpha(last, 0), 0);
    EXPECT_EQ(alpha(0, last), 0);
    EXPECT_EQ(alpha(last, last), 0);
    EXPECT_EQ(alpha(size / 2, size / 2), 255);
    g_object_unref(pixbuf);
  }
}

std::vector<double> samplesOf(const std::string& wav) {
  std::vector<double> out;
  // Samples start after the 44-byte header. The 16-bit cast restores the sign: 0x8000 becomes
  // -32768 and so -1.0. A single byte left at the end is ignored.
  for (std::size_t at = 44; at + 1 < wav.size(); at += 2) {
    out.push_back(static_cast<std::int16_t>(le(wav, at, 2)) / 32768.0);
  }
  return out;
}

// Power of one frequency over [from, to) seconds (Goertzel).
double tonePower(const std::vector<double>& x, double hz, double from, double to) {
  // The phase step per sample, in radians, at 44100 samples a second.
  const double w = 2 * std::numbers::pi * hz / 44100;
  double s1 = 0, s2 = 0;
  // Indexing is unchecked, so the window must lie inside x. The latest one used below ends at
  // 0.475 s, near sample 20947 of 70560.
  for (auto i = static_cast<std::size_t>(from * 44100); i < static_cast<std::size_t>(to * 44100);
       ++i) {
    const double s = x[i] + 2 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  // Squared magnitude, not divided by the window length, so only windows of about equal length
  // compare fairly.
  return s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
}

TEST(ChimeFormat, MonoPcm16At44100With70560Samples) {
  const std::string wav = readFile(asset("chime.wav"));
  // 70560 samples of two bytes, 1.6 s at 44100 a second, after a 44-byte header.
  ASSERT_EQ(wav.size(), 44u + 70560 * 2);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  // The RIFF size leaves out the first 8 bytes, its own tag and length field.
  EXPECT_EQ(le(wav, 4, 4), wav.size() - 8);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le(wav, 16, 4), 16u);
  EXPECT_EQ(le(wav, 20, 2), 1u) << "PCM";
  EXPECT_EQ(le(wav, 22, 2), 1u) << "channels";
  EXPECT_EQ(le(wav, 24, 4), 44100u);
  EXPECT_EQ(le(wav, 28, 4), 88200u);
  EXPECT_EQ(le(wav, 32, 2), 2u);
  EXPECT_EQ(le(wav, 34, 2), 16u);
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(le(wav, 40, 4), 70560u * 2);
}

TEST(ChimeSound, RisingArpeggioThatFadesOutBy1300ms) {
  const auto x = samplesOf(readFile(asset("chime.wav")));
  ASSERT_EQ(x.size(), 70560u);
  // Each note's fundamental appears at its onset: far stronger just after than just before.
  const struct {
    double hz, start;
  } notes[] = {{784, 0.0}, {988, 0.12}, {1175, 0.24}, {1568, 0.37}};
  for (const auto& n : notes) {
    SCOPED_TRACE(n.hz);
    const double after = tonePower(x, n.hz, n.start + 0.005, n.start + 0.105);
    EXPECT_GT(after, 1.0);
    // The first note starts at 0, so no window fits before it; a negative time could not be
    // converted to an index.
    if (n.start > 0) {
      EXPECT_GT(after, 20 * tonePower(x, n.hz, n.start - 0.1, n.start - 0.005));
    }
  }
  double loudest = 0;
  for (double v : x)
    loudest = std::max(loudest, std::abs(v));
  EXPECT_GT(loudest, 0.5);
  // From about sample 57330 on, the samples must be exactly zero, not just quiet.
  for (std::size_t i = static_cast<std::size_t>(1.3 * 44100); i < x.size(); ++i) {
    ASSERT_EQ(x[i], 0.0) << "sample " << i << " after the fade";
  }
}

TEST(ChimeSound, CommittedFileIsWhatTheGeneratorWrites) {
  const std::string out = std::string(SORABEL_BINARY_DIR) + "/chime-regenerated.wav";
  const std::string command = std::string(SORABEL_MAKE_CHIME) + " " + out;
  // Stopping on a failed run keeps the test from comparing a file that an earlier run left in the
  // build folder.
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string fresh = readFile(out), committed = readFile(asset("chime.wav"));
  // Equal sizes are asserted, not just expected, because the loop below indexes both sample lists
  // with one counter.
  ASSERT_EQ(fresh.size(), committed.size());
  EXPECT_EQ(fresh.substr(0, 44), committed.substr(0, 44));
  // Another libm may round a sample differently; anything beyond that is a real change.
  const auto a = samplesOf(fresh), b = samplesOf(committed);
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Scales the difference back to 16-bit steps, so two steps are allowed.
    ASSERT_LE(std::abs(a[i] - b[i]) * 32768, 2.0) << "sample " << i << "; run sorabel-make-chime";
  }
}

}  // namespace
