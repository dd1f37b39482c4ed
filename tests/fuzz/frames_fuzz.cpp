// Server bytes for the WebSocket frame reader: it never crashes, never claims more input than
// it was given, yields only valid UTF-8 as text, and makes the same events of the bytes
// whether they come whole or in reads of any size (the first byte picks the size).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.h"
#include "saweria/websocket_frames.h"

namespace {

using sorabel::websocket::Event;
using sorabel::websocket::FrameReader;

constexpr std::size_t kMax = 4096;  // small, so that the limit is met often

std::vector<std::string> events(std::string_view bytes, std::size_t chunk) {
  FrameReader reader(kMax);
  std::vector<std::string> out;
  std::string buffer;
  std::size_t fed = 0;
  for (;;) {
    const auto step = reader.next(buffer);
    if (step.consumed > buffer.size())
      __builtin_trap();
    if (step.event == Event::Text && !sorabel::unicode::isValid(step.payload))
      __builtin_trap();
    if (step.event != Event::NeedMore)
      out.push_back(std::to_string(static_cast<int>(step.event)) + ":" + std::string(step.payload));
    buffer.erase(0, step.consumed);
    if (step.event == Event::Close || step.event == Event::Error) {
      // Terminal: asked again, the reader says the same.
      if (reader.next(buffer).event != step.event)
        __builtin_trap();
      return out;
    }
    if (step.event != Event::NeedMore)
      continue;
    if (fed == bytes.size())
      return out;
    const std::size_t n = std::min(chunk, bytes.size() - fed);
    buffer.append(bytes.substr(fed, n));
    fed += n;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::size_t chunk = 1 + data[0] % 16;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (events(bytes, chunk) != events(bytes, bytes.size() + 1))
    __builtin_trap();
  return 0;
}
