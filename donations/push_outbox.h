// The production PushOutbox: donation pushes kept in an OutboxStore until the account service
// has taken them.
//
// A new donation is written to the store, then pushed at once (pushes of new donations run
// side by side, as before, but at most kPushesInFlight at once: a flood of simultaneous pushes
// opened more connections than the service lets one address hold, and its refusals sent the
// whole flood through the one-at-a-time retry loop; the rest wait their turn in order). A push that
// fails (no answer, a network failure, 5xx, 408, 429) leaves the donation in the store, and from
// then on one retry loop sends the waiting donations oldest first, one at a time, waiting `first`,
// then twice as long after each further failure up to `longest`; new donations join the queue
// behind them instead of being pushed on their own. The first delivery ends the back-off and the
// loop goes on at once with the next waiting one; once a push has got through, new donations are
// pushed at once again. A donation the service refuses (another 4xx) leaves the store with
// "SR.onPushFail()".
//
// Each attempt carries the donation's age: how long ago, by this computer's clock, it was
// received ({"age":ms,"data":record,"kind":"donation"}), so that the service can tell a late
// donation from a fresh one without comparing two clocks. Every push uses the token and the
// base URL of the session that received the donation.
//
// Threads: any; the retry loop runs on a strand of its own on the given executor.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "host/services.h"

namespace sorabel {

inline constexpr std::size_t kPushesInFlight = 16;

struct RetryPolicy {
  std::chrono::milliseconds first{1'000};
  std::chrono::milliseconds longest{15'000};
};

std::shared_ptr<PushOutbox> makePushOutbox(boost::asio::any_io_executor executor,
                                           std::shared_ptr<OutboxStore> store,
                                           RetryPolicy policy = {});

// The body of one attempt: {"age":ageMs,"data":record,"kind":"donation"}, with "held":heldMs
// before "kind" for a donation the streamer held back (the service judges its lateness from
// the release, its time from the receipt); a negative age (the clock went back) counts as 0.
std::string outboxPushBody(const OutboxEntry& entry, std::int64_t nowMs);

}  // namespace sorabel
