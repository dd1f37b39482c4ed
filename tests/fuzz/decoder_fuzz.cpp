// Stream messages: the decoder never crashes, agrees with the plain member-by-member reading,
// and every donation it yields writes as JSON that reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json.h"
#include "saweria/decoder.h"
#include "tests/text/reference_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto donations = sorabel::decodeDonations(text);
  if (donations != sorabel::testing::referenceDecode(text))
    __builtin_trap();
  for (const auto& d : donations) {
    const std::string written = sorabel::json::write(d);
    const auto back = sorabel::json::parse(written);
    if (!back || sorabel::json::write(*back) != written)
      __builtin_trap();
  }
  // The same text as a whole JSON value: what parses writes and reads back unchanged.
  if (const auto v = sorabel::json::parse(text)) {
    const std::string written = sorabel::json::write(*v);
    const auto back = sorabel::json::parse(written);
    if (!back || sorabel::json::write(*back) != written)
      __builtin_trap();
  }
  return 0;
}
