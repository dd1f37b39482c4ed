// What happens to one donation: censor, show, minimum, push, notify, speak.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <memory>

#include "donations/notification_flood.h"
#include "host/host_state.h"

namespace sorabel {

// Runs the whole pipeline for one donation object; never fails. With a flood rule, its
// notification is shown only when the rule admits it.
boost::asio::awaitable<void> handleDonation(std::shared_ptr<HostState> state,
                                            boost::json::object donation,
                                            std::shared_ptr<NotificationFlood> flood = {});

// The same steps as handleDonation, started from the caller's call: those that never wait
// run in it; a push becomes its own task on state->executor, so no donation waits for
// another's push. Never throws.
void spawnDonation(const std::shared_ptr<HostState>& state, boost::json::object donation,
                   const std::shared_ptr<NotificationFlood>& flood = {});

// Plays a donation the AlertHold kept (`shown`): pushed through the outbox (or once, without
// one) with its age counted from now, then spoken with the settings of this moment. A
// rejected one (`shown` false) is pushed marked "rejected", which the service stores in the
// history without showing it, and is not spoken. A record that is not a JSON object is
// dropped. Never throws.
boost::asio::awaitable<void> releaseHeldDonation(std::shared_ptr<HostState> state,
                                                 OutboxEntry entry, bool shown);

// DonationPipeline::replay: the newest alert again, as a test alert, and spoken again.
boost::asio::awaitable<void> replayLastAlert(std::shared_ptr<HostState> state);

// The production DonationPipeline: handleDonation and spawnDonation behind the core's seam,
// every donation of it under one flood rule of notifications.
std::shared_ptr<DonationPipeline> makeDonationPipeline(
    std::shared_ptr<NotificationFlood> flood = NotificationFlood::create());

}  // namespace sorabel
