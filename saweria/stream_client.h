// The StreamClient task: the one live WebSocket connection to Saweria's event stream for a
// stream key, kept alive with Pings, reconnected with a doubling back-off, reporting its
// state as StreamStatus codes ("connecting", "connected", "retry", "lost", "invalid").
//
// Threads: the task runs on a strand of its own on the given executor; the observer is
// called on that strand, one call at a time, never after the task was cancelled. The
// returned TaskHandle may be used from any thread. Ownership: the task keeps the observer
// alive until it ends.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/task_handle.h"
#include "net/address.h"
#include "net/tls_config.h"

namespace sorabel {

inline constexpr std::string_view kSaweriaStreamUrl = "wss://events.saweria.co/stream";
inline constexpr std::string_view kSaweriaOrigin = "https://saweria.co";
// A ws:// or wss:// address up to and including the path; replaces kSaweriaStreamUrl.
inline constexpr const char* kStreamUrlVariable = "SORABEL_STREAM_URL";

// Every wait of the task, in one place; the defaults are the production values.
struct StreamDelays {
  std::chrono::milliseconds connectLimit{15'000};  // resolve + TCP + TLS + upgrade
  std::chrono::milliseconds firstRetry{1'000};     // the back-off: doubled up to maxRetry
  std::chrono::milliseconds maxRetry{30'000};
  std::chrono::milliseconds lostWait{2'000};    // after "lost", before the next attempt
  std::chrono::milliseconds keepAlive{30'000};  // a Ping at once, then one per period
  // Half-open detection: after a Ping the server must be heard (a Pong or any other bytes)
  // within this time, else the link is "lost". A NAT or proxy that silently dropped the
  // connection would otherwise leave it "connected" for ever. With the period above, a dead
  // link is noticed within 40 s; a live server that answers within 10 s is never cut.
  std::chrono::milliseconds pongDeadline{10'000};
};

// The retry delay: firstRetry at the start, doubled after every failed attempt up to
// maxRetry, back to firstRetry after every successful connection.
class RetryDelay {
 public:
  explicit RetryDelay(const StreamDelays& delays)
      : first_(delays.firstRetry), max_(delays.maxRetry), current_(delays.firstRetry) {}
  std::chrono::milliseconds current() const { return current_; }
  void doubleIt() { current_ = current_ * 2 < max_ ? current_ * 2 : max_; }
  void reset() { current_ = first_; }

 private:
  std::chrono::milliseconds first_, max_, current_;
};

struct StreamOptions {
  std::string endpoint{kSaweriaStreamUrl};
  std::string origin{kSaweriaOrigin};
  StreamDelays delays;
  TlsClientConfig tls;  // production: the carried roots
};

// The production options: SORABEL_STREAM_URL, when set, replaces the endpoint.
StreamOptions streamOptionsFromEnvironment();

// The opening handshake of one attempt, or nullopt when the address made from the endpoint
// and the key is not a valid request address. The endpoint must be an absolute ws:// or
// wss:// address without query or fragment, and ws:// only for a loopback host. The key is
// inserted unchanged after "?streamKey=".
std::optional<DialTarget> makeStreamRequest(std::string_view endpoint, std::string_view key);

// Receives what the task has to tell; both calls run on the task's strand.
class StreamObserver {
 public:
  virtual ~StreamObserver() = default;
  virtual void status(std::string_view code) = 0;
  // One complete text message (valid UTF-8, within the size limit).
  virtual void text(std::string_view message) = 0;
};

// Starts the task with an already trimmed key. Cancelling the handle ends the task at its
// current wait; no report of the task follows the return of cancel().
TaskHandle startStreamClient(boost::asio::any_io_executor executor, std::string streamKey,
                             std::shared_ptr<StreamObserver> observer, StreamOptions options);

}  // namespace sorabel
