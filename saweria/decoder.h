// Decoding Saweria event-stream messages into donations.
#pragma once

#include <boost/json/object.hpp>
#include <memory>
#include <string_view>
#include <vector>

#include "host/host_state.h"

namespace sorabel {

// The donations one message announces (empty for anything that is not a donation message).
std::vector<boost::json::object> decodeDonations(std::string_view text);

// decodeDonations, then each donation into the session's pipeline (HostState::services), which
// runs it without holding up the caller. Never reports a failure.
void decode(std::string_view text, const std::shared_ptr<HostState>& state);

}  // namespace sorabel
