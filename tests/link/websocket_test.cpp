// The WebSocket framing and opening handshake of the stream client, byte by byte.
#include <gtest/gtest.h>

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <string>
#include <vector>

#include "saweria/websocket_frames.h"
#include "saweria/websocket_handshake.h"

namespace sorabel::websocket {
namespace {

// A server frame (unmasked) with the given first byte and payload, in the shortest length
// form unless `length` forces a longer one (16 or 64 bits).
std::string frame(unsigned char first, std::string_view payload, int lengthBits = 0) {
  // The first byte is written exactly as given, FIN and reserved bits included, so callers can
  // build frames that a correct server would not send.
  std::string f(1, static_cast<char>(first));
  const std::uint64_t n = payload.size();
  // The boundaries follow the protocol: 125 bytes still fit the 7-bit form, 126 to 65535 take 16
  // bits, and 65536 upwards take 64.
  if (lengthBits == 0)
    lengthBits = n < 126 ? 7 : n <= 0xFFFF ? 16 : 64;
  if (lengthBits == 7) {
    f += static_cast<char>(n);
  } else if (lengthBits == 16) {
    // The marker 126 announces a two-byte length, high byte first: 300 becomes 0x01 0x2C.
    f += static_cast<char>(126);
    f += static_cast<char>(n >> 8);
    f += static_cast<char>(n & 0xFF);
  } else {
    f += static_cast<char>(127);
    // Eight bytes, highest first: 70000 is 0x11170, sent as five zero bytes and then 01 11 70.
    for (int shift = 56; shift >= 0; shift -= 8)
      f += static_cast<char>((n >> shift) & 0xFF);
  }
  return f + std::string(payload);
}

// The top bit marks the last frame of a message and is ORed with the opcode: 0x0 continuation, 0x1
// text, 0x2 binary, 0x8 close, 0x9 ping, 0xA pong. A whole text message thus starts with 0x81.
constexpr unsigned char kFin = 0x80;
std::string text(std::string_view p) {
  return frame(kFin | 0x1, p);
}

// Everything a reader makes of the input, fed whole: "T:<text>", "B:<n>", "PING:<p>",
// "PONG", "CLOSE", "ERROR" (or "MORE" when it stops for more input).
std::vector<std::string> readAll(std::string input, std::size_t max = kMaxMessage) {
  FrameReader reader(max);
  std::vector<std::string> events;
  // The bound turns a reader that makes no progress into a test failure instead of a hang.
  for (int guard = 0; guard < 100; ++guard) {
    const auto step = reader.next(input);
    // `erase` silently clips a count that is too large, so without this check a reader claiming
    // more bytes than it was given would go unnoticed.
    EXPECT_LE(step.consumed, input.size());
    switch (step.event) {
      // For complete input this is the normal ending, which is why the good cases end in "MORE".
      // Close and Error return in the same way, so frames after them are not read.
      case Event::NeedMore:
        events.push_back("MORE");
        return events;
      case Event::Text:
        events.push_back("T:" + std::string(step.payload));
        break;
      case Event::Binary:
        events.push_back("B:" + std::to_string(step.payload.size()));
        break;
      case Event::Ping:
        events.push_back("PING:" + std::string(step.payload));
        break;
      case Event::Pong:
        events.push_back("PONG");
        break;
      case Event::Close:
        events.push_back("CLOSE");
        return events;
      case Event::Error:
        events.push_back("ERROR");
        return events;
    }
    // The payload has been copied into `events` by now, so the input can be changed.
    input.erase(0, step.consumed);
  }
  ADD_FAILURE() << "the reader did not stop";
  return events;
}

using Events = std::vector<std::string>;

TEST(FrameReader, ReadsWhatAServerMaySendAndRefusesTheRest) {
  struct Case {
    const char* name;
    std::string input;
    Events expected;
  };
  const std::string big(70000, 'x');
  // The masked row is seven bytes long: 0x60 XOR the first mask byte 0x01 is 'a', so apart from
  // its mask bit it would be a valid message. In "bad utf-8", 0xC3 needs a continuation byte and
  // 0x28 is not one. The partial payload keeps four of seven bytes, the header and "he".
  const Case cases[] = {
      {"texts", text("a") + text("ünï"), {"T:a", "T:ünï", "MORE"}},
      {"16-bit length", text(std::string(300, 'y')), {"T:" + std::string(300, 'y'), "MORE"}},
      {"64-bit length", text(big), {"T:" + big, "MORE"}},
      {"binary, ping, pong",
       frame(kFin | 0x2, "abc") + frame(kFin | 0x9, "p1") + frame(kFin | 0xA, ""),
       {"B:3", "PING:p1", "PONG", "MORE"}},
      {"fragments with a ping between",
       frame(0x1, "he") + frame(kFin | 0x9, "x") + frame(0x0, "ll") + frame(kFin | 0x0, "o"),
       {"PING:x", "T:hello", "MORE"}},
      // A character split across fragments is valid once the message is whole.
      {"utf-8 across fragments", frame(0x1, "\xc3") + frame(kFin | 0x0, "\xbc"), {"T:ü", "MORE"}},
      {"reserved opcode skipped", frame(kFin | 0x3, "zz") + text("a"), {"T:a", "MORE"}},
      {"close ends it", text("a") + frame(kFin | 0x8, "\x03\xe8") + text("b"), {"T:a", "CLOSE"}},
      {"empty close", frame(kFin | 0x8, ""), {"CLOSE"}},
      {"bad utf-8", text("{\xc3\x28}"), {"ERROR"}},
      {"bad utf-8 in fragments", frame(0x1, "\xc3") + frame(kFin | 0x0, "("), {"ERROR"}},
      {"masked frame", std::string("\x81\x81\x01\x02\x03\x04\x60", 7), {"ERROR"}},
      {"rsv1 set", frame(kFin | 0x40 | 0x1, "a"), {"ERROR"}},
      {"fragmented control", frame(0x9, "p"), {"ERROR"}},
      {"control over 125", frame(kFin | 0x9, std::string(126, 'p')), {"ERROR"}},
      {"continuation first", frame(kFin | 0x0, "a"), {"ERROR"}},
      {"message inside a message", frame(0x1, "a") + text("b"), {"ERROR"}},
      {"16-bit form for a short length", frame(kFin | 0x1, "a", 16), {"ERROR"}},
      {"64-bit form for a 16-bit length", frame(kFin | 0x1, std::string(200, 'a'), 64), {"ERROR"}},
      {"partial header", std::string("\x81", 1), {"MORE"}},
      {"partial payload", text("hello").substr(0, 4), {"MORE"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readAll(c.input), c.expected);
  }
}

// The limit is checked on the announced length, before any payload is buffered.
TEST(FrameReader, RefusesAnOversizedMessageFromItsHeader) {
  // Only the ten header bytes are supplied, announcing one byte over the limit. A reader that
  // waited for the payload would give "MORE" instead of "ERROR".
  std::string header("\x81\x7f", 2);
  for (int shift = 56; shift >= 0; shift -= 8)
    header += static_cast<char>(((std::uint64_t{kMaxMessage} + 1) >> shift) & 0xFF);
  EXPECT_EQ(readAll(header), Events{"ERROR"});
  // The largest 64-bit length catches overflow in size sums: adding the ten header bytes to it
  // wraps round to 9, which would look harmless.
  std::string hugeLength("\x81\x7f\xff\xff\xff\xff\xff\xff\xff\xff", 10);
  EXPECT_EQ(readAll(hugeLength), Events{"ERROR"});
  // Fragments count together.
  EXPECT_EQ(
      readAll(frame(0x1, std::string(60, 'a')) + frame(kFin | 0x0, std::string(41, 'a')), 100),
      Events{"ERROR"});
  // The limit is inclusive: exactly 100 bytes pass, while the 60 + 41 = 101 above do not.
  EXPECT_EQ(readAll(text(std::string(100, 'a')), 100),
            (Events{"T:" + std::string(100, 'a'), "MORE"}));
}

// Fed one byte at a time (as reads may split anything), the same events come out.
TEST(FrameReader, ByteByByteGivesTheSameEvents) {
  // The last message has 300 bytes so that the split also falls inside an extended length field,
  // and the ping sits between two fragments so that an unfinished message must survive it.
  const std::string input = text("first") + frame(0x1, "sec") + frame(kFin | 0x9, "p") +
                            frame(kFin | 0x0, "ond") + text(std::string(300, 'z'));
  FrameReader reader;
  std::string buffer;
  Events events;
  for (char byte : input) {
    buffer += byte;
    for (;;) {
      const auto step = reader.next(buffer);
      if (step.event == Event::Text)
        events.push_back("T:" + std::string(step.payload));
      if (step.event == Event::Ping)
        events.push_back("PING:" + std::string(step.payload));
      // The erase comes before the break because a `NeedMore` step may have consumed bytes too,
      // and feeding them in again would corrupt the stream.
      buffer.erase(0, step.consumed);
      if (step.event == Event::NeedMore)
        break;
    }
  }
  EXPECT_EQ(events, (Events{"T:first", "PING:p", "T:second", "T:" + std::string(300, 'z')}));
  EXPECT_TRUE(buffer.empty());
}

TEST(ClientFrame, IsFinalMaskedAndCarriesThePayload) {
  const std::array<unsigned char, 4> mask{0x11, 0x22, 0x33, 0x44};
  // The sizes cover an empty payload, both sides of the step from the 7-bit to the 16-bit length,
  // and one that needs 64 bits.
  for (std::size_t size : {0u, 5u, 125u, 126u, 70000u}) {
    SCOPED_TRACE(size);
    const std::string payload(size, 'q');
    const std::string f = clientFrame(Opcode::Pong, payload, mask);
    ASSERT_GE(f.size(), 6u);
    // 0x8A is the FIN bit 0x80 plus the pong opcode 0xA.
    EXPECT_EQ(static_cast<unsigned char>(f[0]), 0x8A);
    EXPECT_TRUE(static_cast<unsigned char>(f[1]) & 0x80);
    // This is the header without the mask, whose four bytes follow it. A payload of 5 gives 2 + 4
    // + 5 = 11 bytes, one of 126 gives 4 + 4 + 126 = 134.
    const std::size_t header = size < 126 ? 2 : size <= 0xFFFF ? 4 : 10;
    ASSERT_EQ(f.size(), header + 4 + size);
    std::string unmasked;
    // Masking is an XOR with the four mask bytes in turn, counted from the start of the payload,
    // so applying it again restores the text.
    for (std::size_t i = 0; i < size; ++i)
      unmasked += static_cast<char>(f[header + 4 + i] ^ mask[i % 4]);
    EXPECT_EQ(unmasked, payload);
  }
}

TEST(Handshake, RequestCarriesExactlyTheListedHeaders) {
  DialTarget to;
  to.hostField = "events.saweria.co";
  to.target = "/stream?streamKey=a&b";
  // The whole text is compared, so an added, missing or reordered header fails the test, and so
  // does an escaped `&` in the target.
  EXPECT_EQ(upgradeRequest(to, "dGhlIHNhbXBsZSBub25jZQ==", "https://saweria.co"),
            "GET /stream?streamKey=a&b HTTP/1.1\r\n"
            "Host: events.saweria.co\r\n"
            "Upgrade: websocket\r\n"
            "Connection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
            "Sec-WebSocket-Version: 13\r\n"
            "Origin: https://saweria.co\r\n"
            "\r\n");
  const std::string a = makeKey(), b = makeKey();
  // Sixteen bytes in base64 take 24 characters, padding included.
  EXPECT_EQ(a.size(), 24u);
  EXPECT_NE(a, b);
}

TEST(Handshake, AcceptsOnlyAProperUpgrade) {
  namespace http = boost::beast::http;
  const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
  // The example of RFC 6455, section 1.3.
  EXPECT_EQ(acceptFor(key), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  // The mixed-case "WebSocket" and the list "keep-alive, Upgrade" are deliberate: values must
  // match regardless of case, and `Upgrade` must be found as one token among several.
  const auto good = [&] {
    http::response<http::empty_body> r{http::status::switching_protocols, 11};
    r.set(http::field::upgrade, "WebSocket");
    r.set(http::field::connection, "keep-alive, Upgrade");
    r.set(http::field::sec_websocket_accept, acceptFor(key));
    return r;
  };
  EXPECT_TRUE(acceptsUpgrade(good(), key));
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*spoil)(http::response<http::empty_body>&);
  };
  // Each row spoils one property of a good response, so the refusal can be traced to it. An
  // extension or sub-protocol in the answer is refused because the request offers neither.
  const Case cases[] = {
      {"200", [](auto& r) { r.result(http::status::ok); }},
      {"HTTP/1.0", [](auto& r) { r.version(10); }},
      {"no upgrade", [](auto& r) { r.erase(http::field::upgrade); }},
      {"other upgrade", [](auto& r) { r.set(http::field::upgrade, "h2c"); }},
      {"no connection token", [](auto& r) { r.set(http::field::connection, "close"); }},
      {"wrong accept", [](auto& r) { r.set(http::field::sec_websocket_accept, "x"); }},
      {"extension", [](auto& r) { r.set(http::field::sec_websocket_extensions, "x"); }},
      {"sub-protocol", [](auto& r) { r.set(http::field::sec_websocket_protocol, "x"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from a fresh response, so the damage does not add up.
    auto r = good();
    c.spoil(r);
    EXPECT_FALSE(acceptsUpgrade(r, key));
  }
}

}  // namespace
}  // namespace sorabel::websocket
