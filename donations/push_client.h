// The OverlayPushClient: delivers one event to the account service's push endpoint
// (base URL + "/api/push.php") with the session's token.
//
// Every push builds its own TLS configuration and connection and drops them afterwards;
// pushes share nothing and may run concurrently from any executor. One total limit covers
// resolving, connecting, TLS, sending and the arrival of the response's header. Only the
// status is used (2xx: delivered; 4xx but 408 and 429: refused, a retry cannot help; anything
// else: failed); the body is never read; nothing is retried here (the outbox retries).
#pragma once

#include <chrono>
#include <memory>

#include "host/services.h"
#include "net/tls_config.h"

namespace sorabel {

inline constexpr std::string_view kPushPath = "/api/push.php";

struct PushOptions {
  std::chrono::milliseconds limit{20'000};
  TlsClientConfig tls;  // production: the carried roots
};

// The production client: the carried roots, the 20-second limit.
std::shared_ptr<PushClient> makePushClient();

// The same with explicit options (tests).
std::shared_ptr<PushClient> makePushClient(PushOptions options);

}  // namespace sorabel
