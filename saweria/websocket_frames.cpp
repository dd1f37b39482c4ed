/*
 * Turns buffered bytes into WebSocket events one step at a time, and builds the masked frames sent
 * back. next() takes whole frames only: an incomplete one stays in the caller's buffer and is
 * parsed again from its first byte once more input is there. What changes in the reader between
 * calls is the fragmented message being joined and whether the connection has ended.
 */
#include "saweria/websocket_frames.h"

#include "base/unicode.h"

namespace sorabel::websocket {

namespace {

// Bit 3 marks control opcodes, the reserved ones (0xB to 0xF) included, so those must obey the
// control frame rules too before they are skipped.
bool isControl(std::uint8_t opcode) {
  return (opcode & 0x8) != 0;
}

bool isKnown(std::uint8_t opcode) {
  switch (static_cast<Opcode>(opcode)) {
    case Opcode::Continuation:
    case Opcode::Text:
    case Opcode::Binary:
    case Opcode::Close:
    case Opcode::Ping:
    case Opcode::Pong:
      return true;
  }
  return false;
}

}  // namespace

// Makes the error final through ended_ and gives back the memory of a half-built message. Consumed
// is 0 even if this call had already taken in earlier frames, as no later call parses again.
FrameReader::Step FrameReader::fail() {
  ended_ = Event::Error;
  message_.clear();
  message_.shrink_to_fit();
  return {Event::Error, {}, 0};
}

FrameReader::Step FrameReader::next(std::string_view input) {
  // Grows over every frame taken in by this call, since skipped frames and unfinished fragments do
  // not return.
  std::size_t used = 0;
  for (;;) {
    if (ended_ != Event::NeedMore)
      return {ended_, {}, used};
    const auto* bytes = reinterpret_cast<const unsigned char*>(input.data()) + used;
    const std::size_t available = input.size() - used;
    if (available < 2)
      return {Event::NeedMore, {}, used};

    const bool fin = (bytes[0] & 0x80) != 0;
    const bool reserved = (bytes[0] & 0x70) != 0;  // RSV1-3: no extension was agreed
    const std::uint8_t opcode = bytes[0] & 0x0F;
    const bool masked = (bytes[1] & 0x80) != 0;  // a server never masks
    std::uint64_t length = bytes[1] & 0x7F;
    std::size_t header = 2;
    if (reserved || masked)
      return fail();
    if (length == 126) {
      header = 4;
      if (available < header)
        return {Event::NeedMore, {}, used};
      // Network byte order: the bytes 0x01 0x2C give 300.
      length = (std::uint64_t{bytes[2]} << 8) | bytes[3];
      if (length < 126)  // lengths must use the shortest form
        return fail();
    } else if (length == 127) {
      header = 10;
      if (available < header)
        return {Event::NeedMore, {}, used};
      length = 0;
      for (int i = 2; i < 10; ++i)
        length = (length << 8) | bytes[i];
      // Anything up to 65535 fits a shorter form, and the protocol requires the top bit of the
      // 64-bit length to be zero.
      if (length <= 0xFFFF || (length >> 63) != 0)
        return fail();
    }
    if (isControl(opcode) && (!fin || length > 125))
      return fail();
    // Checked before the payload arrives, so a huge announced length is refused at once
    // instead of being buffered.
    if (!isControl(opcode) && length > max_ - (inMessage_ ? message_.size() : 0))
      return fail();
    // The header is known to be complete here, so the subtraction cannot wrap.
    if (available - header < length)
      return {Event::NeedMore, {}, used};

    const std::string_view payload(input.data() + used + header, length);
    used += header + length;

    if (!isKnown(opcode))
      continue;  // a reserved opcode: nothing we understand, skipped
    switch (static_cast<Opcode>(opcode)) {
      case Opcode::Close:
        ended_ = Event::Close;
        return {Event::Close, {}, used};
      // A control frame may arrive between two fragments; it leaves message_ and inMessage_ alone,
      // so the message continues afterwards.
      case Opcode::Ping:
        return {Event::Ping, payload, used};
      case Opcode::Pong:
        return {Event::Pong, payload, used};
      case Opcode::Text:
      case Opcode::Binary:
        if (inMessage_)
          return fail();  // a new message inside an unfinished one
        if (fin) {
          // The common case, one frame per message: no copy.
          const bool text = static_cast<Opcode>(opcode) == Opcode::Text;
          if (text && !unicode::isValid(payload))
            return fail();
          return {text ? Event::Text : Event::Binary, payload, used};
        }
        inMessage_ = true;
        messageIsText_ = static_cast<Opcode>(opcode) == Opcode::Text;
        // Copied, because the caller drops these input bytes before the rest of the message
        // arrives.
        message_.assign(payload);
        continue;
      case Opcode::Continuation:
        if (!inMessage_)
          return fail();
        message_.append(payload);
        if (!fin)
          continue;
        // message_ keeps its text, as the returned payload points into it; the next fragmented
        // message overwrites it, and the size limit ignores it meanwhile.
        inMessage_ = false;
        // Checked only on the joined text, since a fragment may end in the middle of a character.
        if (messageIsText_ && !unicode::isValid(message_))
          return fail();
        return {messageIsText_ ? Event::Text : Event::Binary, message_, used};
    }
  }
}

std::string clientFrame(Opcode opcode, std::string_view payload,
                        std::array<unsigned char, 4> mask) {
  std::string frame;
  // The longest header is 14 bytes: 2 fixed, 8 of extended length and 4 of mask.
  frame.reserve(14 + payload.size());
  frame += static_cast<char>(0x80 | static_cast<std::uint8_t>(opcode));
  const std::uint64_t length = payload.size();
  if (length < 126) {
    frame += static_cast<char>(0x80 | length);
  } else if (length <= 0xFFFF) {
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>(length >> 8);
    frame += static_cast<char>(length & 0xFF);
  } else {
    frame += static_cast<char>(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8)
      frame += static_cast<char>((length >> shift) & 0xFF);
  }
  for (unsigned char m : mask)
    frame += static_cast<char>(m);
  for (std::size_t i = 0; i < payload.size(); ++i)
    frame += static_cast<char>(static_cast<unsigned char>(payload[i]) ^ mask[i % 4]);
  return frame;
}

}  // namespace sorabel::websocket
