// The small rules the HTTP layer leans on: which header values may be sent, which keys may be
// echoed, and which clients count as one for the per-client caps.
#include <gtest/gtest.h>

#include "server/account/credentials.h"
#include "server/api/rate_limiter.h"
#include "server/http/client_group.h"
#include "server/http/http_types.h"
#include "server/http/response_head.h"
#include "server/util/escaped_text.h"

namespace sorabel::server {
namespace {

TEST(HttpRules, HeaderValuesWithControlCharactersAreNotSafe) {
  EXPECT_TRUE(safeHeaderValue("text/html; charset=utf-8"));
  EXPECT_TRUE(safeHeaderValue("a\tb"));
  EXPECT_TRUE(safeHeaderValue(""));
  for (const std::string& bad : std::initializer_list<std::string>{
           "a\r\nSet-Cookie: x=1", "a\nb", "a\rb", std::string("a\0b", 3), "a\x7f"})
    EXPECT_FALSE(safeHeaderValue(bad)) << bad;
}

TEST(HttpRules, OnlyPlainKeysAreWellFormed) {
  EXPECT_TRUE(wellFormedOverlayKey(newOverlayKey()));
  EXPECT_TRUE(wellFormedOverlayKey("abc_DEF-123"));
  for (const std::string& bad : std::initializer_list<std::string>{
           "", "a b", "a/b", "a\r\nb", "a%0d", std::string(65, 'a'), "é"})
    EXPECT_FALSE(wellFormedOverlayKey(bad)) << bad;
}

TEST(HttpRules, ClientsAreCountedByIpv4AddressOrIpv6Slash64) {
  const std::pair<const char*, const char*> cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
      {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
      {"::ffff:192.0.2.7", "192.0.2.7"},
      {"::1", "::/64"},
      {"not an address", "not an address"},
  };
  for (auto [address, group] : cases)
    EXPECT_EQ(clientGroup(address), group) << address;
}

TEST(HttpRules, TextForTheLogOrTerminalHasItsControlCharactersEscaped) {
  EXPECT_EQ(escapedText("/o/abc\r\nSet-Cookie: x"), "/o/abc\\x0d\\x0aSet-Cookie: x");
  EXPECT_EQ(escapedText("a\\x0a\x1b[31m"), "a\\x5cx0a\\x1b[31m");  // a literal escape stays apart
  EXPECT_EQ(escapedText("line 1\nline 2", "\n    "), "line 1\n    line 2");
  EXPECT_EQ(escapedText("Rp 25.000 · é"), "Rp 25.000 · é");
  // By code point: C1 controls and bidi overrides are escaped, while "—" (E2 80 94, whose
  // bytes look like C1 ones) and other text stay; bytes that are not UTF-8 are escaped.
  const std::pair<const char*, const char*> cases[] = {
      {"a\xc2\x9b"
       "31mb",
       "a\\u009b31mb"},                                        // CSI
      {"\xc2\x80\xc2\x9f\xc2\xa0", "\\u0080\\u009f\xc2\xa0"},  // C1 bounds; NBSP stays
      {"x\x7fy", "x\\x7fy"},
      {"evil\xe2\x80\xaetxt.exe", "evil\\u202etxt.exe"},  // RIGHT-TO-LEFT OVERRIDE
      {"\xe2\x80\xaa\xe2\x80\xa9\xe2\x80\xaf", "\\u202a\xe2\x80\xa9\xe2\x80\xaf"},
      {"\xe2\x81\xa6\xe2\x81\xa9\xe2\x81\xa5\xe2\x81\xaa",
       "\\u2066\\u2069\xe2\x81\xa5\xe2\x81\xaa"},
      {"Rp 25.000 \xe2\x80\x94 Budi", "Rp 25.000 \xe2\x80\x94 Budi"},  // em dash
      {"\x9b"
       "31m",
       "\\x9b31m"},                              // a lone C1 byte, not UTF-8
      {"\xc0\x9b", "\\xc0\\x9b"},                // overlong
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},       // a surrogate
      {"\xe2\x80", "\\xe2\\x80"},                // cut short
      {"\xf0\x9f\x92\xb8", "\xf0\x9f\x92\xb8"},  // an emoji
  };
  for (auto [in, out] : cases)
    EXPECT_EQ(escapedText(in), out) << in;
}

TEST(HttpRules, AnswerHeadsSayTheirLengthAndWhetherTheConnectionStays) {
  Response json;
  json.status = 200;
  json.contentType = "application/json; charset=utf-8";
  json.headers = {{"Cache-Control", "no-store"}};
  Response preflight;
  preflight.status = 204;
  preflight.headers = {{"Access-Control-Max-Age", "600"}};
  Response stream;
  stream.status = 200;
  stream.contentType = "text/event-stream; charset=utf-8";
  struct Case {
    const Response* answer;
    unsigned version;
    bool keepAlive;
    std::optional<std::size_t> bodySize;
    std::string head;
  } cases[] = {
      {&json, 11, true, 17,
       "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
       "Cache-Control: no-store\r\nContent-Length: 17\r\n\r\n"},
      {&json, 11, false, 0,
       "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
       "Cache-Control: no-store\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
      {&json, 10, true, 5,
       "HTTP/1.0 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
       "Cache-Control: no-store\r\nContent-Length: 5\r\nConnection: keep-alive\r\n\r\n"},
      {&json, 10, false, 5,
       "HTTP/1.0 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
       "Cache-Control: no-store\r\nContent-Length: 5\r\n\r\n"},
      // No length where no body may follow, even when one was handed over.
      {&preflight, 11, true, 12, "HTTP/1.1 204 No Content\r\nAccess-Control-Max-Age: 600\r\n\r\n"},
      {&stream, 11, false, std::nullopt,
       "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream; charset=utf-8\r\n"
       "Connection: close\r\n\r\n"},
  };
  for (const Case& c : cases) {
    std::string head = "kept|";
    appendResponseHead(head, *c.answer, c.version, c.keepAlive, c.bodySize);
    EXPECT_EQ(head, "kept|" + c.head);
  }
}

}  // namespace
}  // namespace sorabel::server
