// The WebSocket framing (RFC 6455) of a client without extensions: the server's frames read
// into messages, and the client's control frames written, masked.
//
// We read frames ourselves instead of through Beast's stream because Beast answers a Close
// frame, and fails a protocol error, with a closing handshake of its own and then waits for
// the server to end TCP: a server that never does so would keep a dead link "connected".
// Here a Close frame or a protocol error is only reported; the caller drops the connection.
//
// Pure: no I/O and no threads. One FrameReader per connection, used by one strand.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sorabel::websocket {

// The largest message (and frame) accepted, as Beast's default: 16 MiB.
inline constexpr std::size_t kMaxMessage = 16 * 1024 * 1024;

enum class Opcode : std::uint8_t {
  Continuation = 0x0,
  Text = 0x1,
  Binary = 0x2,
  Close = 0x8,
  Ping = 0x9,
  Pong = 0xA,
};

// What the next step of the input gave.
enum class Event {
  NeedMore,  // no complete event yet: read more input (after dropping `consumed` bytes)
  Text,      // a whole text message, valid UTF-8
  Binary,    // a whole binary message
  Ping,      // payload: the Ping's, to be echoed in a Pong
  Pong,
  Close,  // the server closes; the connection is over
  Error,  // a protocol error (masked or malformed frame, bad UTF-8, over the limit)
};

class FrameReader {
 public:
  explicit FrameReader(std::size_t maxMessage = kMaxMessage) : max_(maxMessage) {}

  struct Step {
    Event event = Event::NeedMore;
    // Text, Binary, Ping: the payload. Points into the input or into the reader; valid until
    // the next call or until the input's bytes change, whichever comes first.
    std::string_view payload;
    // Bytes at the front of the input that the caller must drop before the next call
    // (possibly non-zero with NeedMore: fragments already taken into the message).
    std::size_t consumed = 0;
  };

  // Reads from the front of `input` up to and including the next event. Frames of a reserved
  // opcode are skipped. After Close or Error every call returns the same event again.
  Step next(std::string_view input);

 private:
  Step fail();

  std::size_t max_;
  std::string message_;  // a fragmented data message being assembled
  bool inMessage_ = false;
  bool messageIsText_ = false;
  Event ended_ = Event::NeedMore;  // Close or Error once the connection is over
};

// One final, masked client frame. A control frame's payload must be at most 125 bytes (the
// reader refuses longer Pings, so an echoing Pong never exceeds it).
std::string clientFrame(Opcode opcode, std::string_view payload, std::array<unsigned char, 4> mask);

}  // namespace sorabel::websocket
