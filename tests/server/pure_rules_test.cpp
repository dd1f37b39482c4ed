// The service's pure rules: upload types and magic bytes, account rules, byte ranges, app
// versions, history periods in the service's time zone, and the English texts of its answers.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "server/account/account_rules.h"
#include "server/account/local_time.h"
#include "server/account/media_types.h"
#include "server/account/picture_size.h"
#include "server/api/app_info.h"
#include "server/api/messages.h"
#include "server/http/byte_answer.h"

namespace sorabel::server {
namespace {

// acceptedMime takes the header as a client sent it and returns one canonical name per type, or
// nothing. For " audio/mp3 ; charset=binary" the parameter goes, the spaces are trimmed and the
// alias mp3 becomes audio/mpeg. The same type can pass for one kind and fail for another:
// video/webm is fine as an icon, while audio/mpeg is not. An unknown kind refuses even image/png.
TEST(MediaTypes, EachKindAcceptsItsTypesOnly) {
  struct Case {
    const char* kind;
    const char* contentType;
    const char* canonical;  // nullptr: refused
  };
  const Case cases[] = {
      {"icon", "image/png", "image/png"},
      {"icon", "video/webm", "video/webm"},
      {"icon", "IMAGE/JPG", "image/jpeg"},
      {"icon", "audio/mpeg", nullptr},
      {"icon", "image/svg+xml", nullptr},
      {"bg", "image/webp", "image/webp"},
      {"bg", "video/mp4", nullptr},
      {"sound", "audio/x-wav", "audio/wav"},
      {"sound", " audio/mp3 ; charset=binary", "audio/mpeg"},
      {"sound", "audio/ogg", "audio/ogg"},
      {"sound", "audio/flac", nullptr},
      {"sound", "", nullptr},
      {"other", "image/png", nullptr},
  };
  for (const Case& c : cases) {
    auto got = acceptedMime(c.kind, c.contentType);
    // The null check comes first because comparing a string with a null pointer is undefined.
    // ASSERT_TRUE then leaves the test before an empty result could be dereferenced.
    if (c.canonical) {
      ASSERT_TRUE(got) << c.kind << " " << c.contentType;
      EXPECT_EQ(*got, c.canonical) << c.kind << " " << c.contentType;
    } else {
      EXPECT_FALSE(got) << c.kind << " " << c.contentType;
    }
  }
}

// The claimed type selects the signature, so the same RIFF...WAVE bytes pass as audio/wav and fail
// as image/webp. A type without a known signature, such as text/html, never matches, and neither
// do empty bytes.
TEST(MediaTypes, MagicBytesMustMatchTheClaimedType) {
  using namespace std::string_literals;
  struct Case {
    const char* mime;
    // A std::string built with the s suffix keeps embedded zero bytes; as a plain C string, the
    // RIFF samples would end after four characters.
    std::string bytes;
    bool match;
  };
  // The MPEG audio rows turn on single bits. In ff fb the second byte is 1111 1011: the sync bits,
  // version 11 (MPEG-1), layer 01 (III). In ef, 1110 1111, the version bits are 01, which is
  // reserved. In the third byte, f0 gives bitrate index 15, which is not allowed. The mp4 literal
  // is split after \x18 because a hex escape would swallow the f of ftyp.
  const Case cases[] = {
      {"image/png", "\x89PNG\r\n\x1a\n...."s, true},
      {"image/png", "\x89PNG\r\n"s, false},  // cut short
      {"image/jpeg", "\xff\xd8\xff\xe0"s, true},
      {"image/gif", "GIF87a"s, true},
      {"image/gif", "GIF88a"s, false},
      {"image/webp", "RIFF\0\0\0\0WEBPVP8 "s, true},
      {"image/webp", "RIFF\0\0\0\0WAVEfmt "s, false},  // a WAV claiming to be WebP
      {"audio/wav", "RIFF\0\0\0\0WAVEfmt "s, true},
      {"video/mp4",
       "\0\0\0\x18"
       "ftypisom"s,
       true},
      {"video/mp4", "ftyp"s, false},
      {"video/webm", "\x1a\x45\xdf\xa3\x01"s, true},
      {"audio/ogg", "OggS\0"s, true},
      {"audio/mpeg", "ID3\x03"s, true},
      {"audio/mpeg", "\xff\xfb\x90\x64"s, true},   // MPEG-1 layer III frame
      {"audio/mpeg", "\xff\xef\x90\x64"s, false},  // reserved version bits
      {"audio/mpeg", "\xff\xfb\xf0\x64"s, false},  // bad bitrate
      {"audio/mpeg", "<html>"s, false},
      {"text/html", "<html>"s, false},
      {"image/png", ""s, false},
  };
  for (const Case& c : cases) {
    // The loop variable must stay a reference: &c - cases is the zero-based row number only while
    // c is an element of the array.
    EXPECT_EQ(magicMatches(c.mime, c.bytes), c.match) << c.mime << " case " << &c - cases;
  }
}

// Each format stores its size differently, so the samples are built from real header layouts.
// pictureSize only reports what the header says: 30000 by 30000 comes back unchanged, so any limit
// on size is the caller's task.
TEST(PictureSize, ReadFromEachTypesHeaderAndRefusedWhenMalformed) {
  using namespace std::string_literals;
  const std::string png = "\x89PNG\r\n\x1a\n"s;
  // The chunk length 0x0d is 13, and width and height follow the name as four-byte big-endian
  // numbers: 00 00 07 80 is 1920 and 00 00 04 38 is 1080.
  const std::string ihdr = "\0\0\0\x0dIHDR"s;
  const std::string soi = "\xff\xd8"s;
  // A JPEG segment length counts its own two bytes, so 6 means four bytes of payload; a reader
  // that skipped six more would miss the frame header behind it.
  const std::string app0 = "\xff\xe0\0\x06JFIF"s;  // a segment to step over
  // Here the height comes before the width: after the length 0x0b and the precision 08 come 04 38
  // (1080) and then 07 80 (1920). Cutting this string to 7 bytes, as a row below does, keeps the
  // height and loses the width.
  const std::string sof2 = "\xff\xc2\0\x0b\x08\x04\x38\x07\x80\x01\x01\x11\0"s;  // 1920x1080
  const std::string riff = "RIFF\0\0\0\0WEBP"s;
  struct Case {
    const char* mime;
    std::string bytes;
    std::uint32_t width, height;  // 0, 0: refused
  };
  // The WebP rows cover three layouts, all little-endian. VP8 stores the size itself after the
  // start code 9d 01 2a. VP8L packs width - 1 and height - 1 into 14 bits each: 7f c7 0d 01 reads
  // as 0x010dc77f, whose low 14 bits are 1919 and next 14 are 1079. VP8X stores the same two
  // values in three bytes each.
  const Case cases[] = {
      {"image/png", png + ihdr + "\0\0\x07\x80\0\0\x04\x38\x08\x06\0\0\0"s, 1920, 1080},
      {"image/png", png + ihdr + "\0\0\x75\x30\0\0\x75\x30"s, 30000, 30000},
      {"image/png", png + "<html><script>alert(1)</script>"s, 0, 0},  // no IHDR
      {"image/png", png + ihdr + "\0\0\0\0\0\0\x04\x38"s, 0, 0},      // no pixels
      {"image/png", png + ihdr + "\0\0\x07"s, 0, 0},                  // cut short
      {"image/jpeg", soi + app0 + "\xff" + sof2, 1920, 1080},         // a fill byte too
      {"image/jpeg", soi + "\xff\xda\0\x02" + sof2, 0, 0},            // a scan before the frame
      {"image/jpeg", soi + "\xff\xe0\x7f\xff" + sof2, 0, 0},          // a segment past the end
      {"image/jpeg", soi + sof2.substr(0, 7), 0, 0},
      {"image/jpeg", soi + "rest of the picture"s, 0, 0},
      {"image/webp", riff + "VP8 \0\0\0\0\0\0\0\x9d\x01\x2a\x80\x07\x38\x04"s, 1920, 1080},
      {"image/webp", riff + "VP8 \0\0\0\0\0\0\0\0\0\0\x80\x07\x38\x04"s, 0, 0},  // no start code
      {"image/webp", riff + "VP8L\0\0\0\0\x2f\x7f\xc7\x0d\x01"s, 1920, 1080},
      {"image/webp", riff + "VP8X\0\0\0\0\0\0\0\0\x7f\x07\0\x37\x04\0"s, 1920, 1080},
      {"image/webp", riff + "VP8X\0\0"s, 0, 0},
      {"image/gif", "GIF89a\x01\0\x01\0"s, 0, 0},  // not a screenshot type
  };
  for (const Case& c : cases) {
    auto size = pictureSize(c.mime, c.bytes);
    // A zero width marks a refusal, and the continue keeps those rows away from the assertions
    // that dereference the size.
    if (c.width == 0) {
      EXPECT_FALSE(size) << c.mime << " case " << &c - cases;
      continue;
    }
    ASSERT_TRUE(size) << c.mime << " case " << &c - cases;
    EXPECT_EQ(size->width, c.width) << c.mime << " case " << &c - cases;
    EXPECT_EQ(size->height, c.height) << c.mime << " case " << &c - cases;
  }
}

// normaliseEmail returns the cleaned address, or an empty string for a refusal. Whitespace at the
// ends is trimmed, even a newline, but inside the address it refuses. Lower-casing goes beyond
// ASCII (É becomes é), and a byte that is not valid UTF-8 refuses the whole address.
TEST(AccountRules, EmailsAreTrimmedLowerCasedAndChecked) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"  Budi@Example.COM ", "budi@example.com"},
      {"a.b+c@sub.example.co.id", "a.b+c@sub.example.co.id"},
      {"ÉLISE@Example.fr", "élise@example.fr"},
      {"", ""},
      {"budi", ""},
      {"@example.com", ""},
      {"budi@", ""},
      {"budi@example", ""},
      {"budi@.example.com", ""},
      {"budi@example.com.", ""},
      {"budi@exa..mple.com", ""},
      {"bu di@example.com", ""},
      {"a@b@example.com", ""},
      {"budi@example.com\n", "budi@example.com"},
      {"bu\x01"
       "di@example.com",
       ""},
      {"\xff@example.com", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(normaliseEmail(c.in), c.out) << c.in;
  // This address is well formed but 262 bytes long (250 + 12), so its length alone refuses it.
  EXPECT_EQ(normaliseEmail(std::string(250, 'a') + "@example.com"), "");
}

// Length is counted in characters, not bytes: "aB3" with five é is 8 characters in 13 bytes and
// passes. Eight is enough and seven is not.
TEST(AccountRules, PasswordsNeedLengthAndTheThreeAsciiClasses) {
  EXPECT_TRUE(passwordStrongEnough("Rahasia1"));
  EXPECT_TRUE(
      passwordStrongEnough("aB3\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"));  // é counts for length
  EXPECT_FALSE(passwordStrongEnough("Rahasi1"));                             // 7 characters
  EXPECT_FALSE(passwordStrongEnough("rahasia1"));
  EXPECT_FALSE(passwordStrongEnough("RAHASIA1"));
  EXPECT_FALSE(passwordStrongEnough("Rahasiaa"));
  // Eight characters with a digit, but É and é do not count as an upper-case and a lower-case
  // letter: those classes are ASCII. The literal is split because \xa9 followed by 12 would be
  // read as one long escape.
  EXPECT_FALSE(
      passwordStrongEnough("\xc3\x89\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
                           "12"));
  // nameProblem returns the message to show, and an empty string means the name is fine.
  EXPECT_EQ(nameProblem(""), "Nama wajib diisi");
  EXPECT_EQ(nameProblem(std::string(60, 'x')), "");
  EXPECT_EQ(nameProblem(std::string(61, 'x')), "Nama maksimal 60 karakter");
  EXPECT_EQ(nameProblem("a\nb"), "Nama berisi karakter yang tidak boleh");
}

// parseRange has three outcomes: no value when the header is to be ignored, an inclusive first and
// last byte, or the pair below when a readable range covers no byte at all.
TEST(ByteRanges, OneRangeIsServedAndNonsenseIgnored) {
  using R = std::optional<std::pair<std::size_t, std::size_t>>;
  // First behind last cannot be mistaken for a real inclusive range, not even the one-byte range
  // {0, 0}.
  const std::pair<std::size_t, std::size_t> none{1, 0};
  EXPECT_EQ(parseRange("", 10), R());
  EXPECT_EQ(parseRange("bytes=0-", 10), R({0, 9}));
  EXPECT_EQ(parseRange("bytes=2-4", 10), R({2, 4}));
  EXPECT_EQ(parseRange("bytes=2-400", 10), R({2, 9}));
  // A suffix counts from the end: the last 3 of 10 bytes are 7 to 9. One longer than the content
  // is clamped to the whole.
  EXPECT_EQ(parseRange("bytes=-3", 10), R({7, 9}));
  EXPECT_EQ(parseRange("bytes=-30", 10), R({0, 9}));
  EXPECT_EQ(parseRange("bytes=10-", 10), R(none));
  EXPECT_EQ(parseRange("bytes=-0", 10), R(none));
  EXPECT_EQ(parseRange("bytes=0-", 0), R(none));
  EXPECT_EQ(parseRange("bytes=4-2", 10), R());
  EXPECT_EQ(parseRange("bytes=0-1,3-4", 10), R());
  EXPECT_EQ(parseRange("bytes=x-", 10), R());
  EXPECT_EQ(parseRange("items=0-1", 10), R());
  // A number too large for the integer type makes the header ignored; wrapping round could serve
  // an unrelated range.
  EXPECT_EQ(parseRange("bytes=99999999999999999999999-", 10), R());
}

TEST(AppVersions, ComparedPartByPartAsNumbers) {
  EXPECT_LT(compareVersions("2.5.0", "2.6.0"), 0);
  // Compared as text, "2.10.0" would sort before "2.9.9".
  EXPECT_GT(compareVersions("2.10.0", "2.9.9"), 0);
  EXPECT_EQ(compareVersions("2.5", "2.5.0"), 0);
  EXPECT_LT(compareVersions("", "1"), 0);
  // A part that is missing or not a number counts as 0, so an odd version string still gets an
  // order.
  EXPECT_EQ(compareVersions("2.x.1", "2.0.1"), 0);
}

struct PeriodCase {
  const char* zone;
  std::int64_t now;
  std::int64_t day, week, month;
};

class Periods : public ::testing::TestWithParam<PeriodCase> {};

TEST_P(Periods, StartAtLocalMidnightOfTodayMondayAndTheFirst) {
  const PeriodCase& c = GetParam();
  // periodStarts takes no zone and works in the one set here, so this call has to come first.
  ASSERT_TRUE(useTimeZone(c.zone));
  PeriodStarts p = periodStarts(c.now);
  EXPECT_EQ(p.day, c.day);
  EXPECT_EQ(p.week, c.week);
  EXPECT_EQ(p.month, c.month);
}

// Times are Unix seconds. In the first row now - day is 39600, 11 hours; the week starts 2 days
// before that midnight and the month 29 days before it. In the Berlin row 11 hours have passed
// since midnight although the clock shows 12:00, so subtracting the clock time would land an hour
// too early.
INSTANTIATE_TEST_SUITE_P(
    Zones, Periods,
    ::testing::Values(
        // Wednesday 2026-12-30 11:00 in Jakarta (UTC+7).
        PeriodCase{"Asia/Jakarta", 1798603200, 1798563600, 1798390800, 1796058000},
        // Sunday 2027-01-03 23:59:59 in Jakarta: still last week, but the new month.
        PeriodCase{"Asia/Jakarta", 1798995599, 1798909200, 1798390800, 1798736400},
        // One second later it is Monday: day and week start together.
        PeriodCase{"Asia/Jakarta", 1798995600, 1798995600, 1798995600, 1798736400},
        // A day that lost an hour to summer time: midnight was still CET.
        PeriodCase{"Europe/Berlin", 1774778400, 1774738800, 1774220400, 1772319600}));

// A slash alone is no reason to refuse, since Asia/Jakarta is accepted above; names that climb out
// of a directory or start at the root are.
TEST(TimeZone, UnknownOrUnsafeNamesAreRefused) {
  EXPECT_FALSE(useTimeZone("Mars/Olympus"));
  EXPECT_FALSE(useTimeZone("../../etc/passwd"));
  EXPECT_FALSE(useTimeZone("/etc/localtime"));
  EXPECT_FALSE(useTimeZone(""));
  EXPECT_TRUE(useTimeZone("UTC"));
}

// Indonesian is the default when nothing usable is asked for. An entry without q weighs 1, so in
// "en;q=0.4, id" Indonesian wins. A weight that is zero, unreadable or above 1 does not select
// English, and "english" is not taken for the tag en.
TEST(Messages, AcceptLanguagePicksTheWeightiestOfIndonesianAndEnglish) {
  const std::pair<std::string_view, Language> cases[] = {
      {"", Language::indonesian},
      {"en", Language::english},
      {"EN-us", Language::english},
      {"id", Language::indonesian},
      {"fr, de", Language::indonesian},
      {"fr, en;q=0.3", Language::english},
      {"id;q=0.4, en;q=0.9", Language::english},
      {"en;q=0.4, id", Language::indonesian},
      {"en;q=0", Language::indonesian},
      {"en;q=zz", Language::indonesian},
      {"en;q=1.5", Language::indonesian},
      {"english", Language::indonesian},
  };
  for (const auto& [header, want] : cases) {
    EXPECT_EQ(requestedLanguage(header), want) << header;
  }
}

TEST(Messages, OnlyTheErrorOfAJsonFailureIsTranslated) {
  auto answer = [](int status, std::string body) {
    Response r;
    r.status = status;
    r.contentType = "application/json; charset=utf-8";
    r.body = std::move(body);
    return r;
  };
  Response wrong = answer(400, R"({"error":"Email atau password salah","ok":false})");
  translateError(wrong, Language::english);
  EXPECT_EQ(wrong.body, R"({"error":"Wrong email or password","ok":false})");

  // The service's own texts are Indonesian, so this request leaves the body as it was.
  Response kept = answer(400, R"({"error":"Email atau password salah","ok":false})");
  translateError(kept, Language::indonesian);
  EXPECT_EQ(kept.body, R"({"error":"Email atau password salah","ok":false})");

  // A text without an English line, a success and a body that is not JSON pass unchanged.
  for (Response r : {answer(400, R"({"error":"Teks baru","ok":false})"),
                     answer(200, R"({"note":"Email tidak valid","ok":true})"),
                     answer(404, "Halaman tidak ditemukan\n")}) {
    // r is a copy because the elements of an initializer list are const and translateError edits
    // its argument in place. All three claim to be JSON, so the last one tests a body that does
    // not parse, not a different content type.
    std::string before = r.body;
    translateError(r, Language::english);
    EXPECT_EQ(r.body, before);
  }
}

}  // namespace
}  // namespace sorabel::server
