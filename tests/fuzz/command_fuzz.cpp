// Command messages from the page, through the real entry point: decoded, dispatched and run
// to the end on a private io_context with every outside service missing (the pipeline alone is
// real). Whatever the host
// posts back must be one of its scripts with a JSON argument that parses.
#include <boost/asio/io_context.hpp>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "bridge/command_bridge.h"
#include "donations/donation_pipeline.h"
#include "host/host_state.h"
#include "tests/support/recording_sink.h"

namespace {

using sorabel::test::RecordingSink;

// A host event is a call of one of the page's `SR.on…` handlers whose argument list is JSON:
// wrapped in brackets it must parse, so no text that came with a message can leave its string.
bool wellFormed(std::string_view script) {
  constexpr std::string_view kPrefix = "SR.on";
  if (!script.starts_with(kPrefix) || !script.ends_with(")"))
    return false;
  const std::size_t open = script.find('(');
  if (open == std::string_view::npos || open == kPrefix.size())
    return false;
  for (char c : script.substr(kPrefix.size(), open - kPrefix.size()))
    if (!std::isalpha(static_cast<unsigned char>(c)))
      return false;
  const std::string_view arguments = script.substr(open + 1, script.size() - open - 2);
  return sorabel::json::parse("[" + std::string(arguments) + "]").has_value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  boost::asio::io_context io;
  auto sink = std::make_shared<RecordingSink>();
  sorabel::Services services;
  services.pipeline = sorabel::makeDonationPipeline();
  auto state = std::make_shared<sorabel::HostState>(io.get_executor(), sink, services);
  sorabel::onIpcMessage(text, sorabel::kHostOrigin, state);
  // Every task the message started runs to its end here: none outlives the iteration.
  io.run();
  for (const std::string& script : sink->scripts())
    if (!wellFormed(script))
      __builtin_trap();
  return 0;
}
