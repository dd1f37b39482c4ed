// What happens to one donation: censor, show, minimum, push, notify, speak.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <memory>

#include "host/host_state.h"

namespace sorabel {

// Runs the whole pipeline for one donation object; never fails.
boost::asio::awaitable<void> handleDonation(std::shared_ptr<HostState> state,
                                            boost::json::object donation);

// Starts handleDonation as its own task on state->executor and drops the handle.
void spawnDonation(const std::shared_ptr<HostState>& state, boost::json::object donation);

}  // namespace sorabel
