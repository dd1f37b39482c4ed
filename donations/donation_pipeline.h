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

// The same steps as handleDonation, started from the caller's call: those that never wait
// run in it; a push becomes its own task on state->executor, so no donation waits for
// another's push. Never throws.
void spawnDonation(const std::shared_ptr<HostState>& state, boost::json::object donation);

// The production DonationPipeline: handleDonation and spawnDonation behind the core's seam.
std::shared_ptr<DonationPipeline> makeDonationPipeline();

}  // namespace sorabel
