#include "server/http/deadline_watch.h"

#include <boost/asio/steady_timer.hpp>

namespace sorabel::server {

namespace net = boost::asio;

// Shared with the timer's pending wait, which may complete after the watch is gone.
struct DeadlineWatch::State : std::enable_shared_from_this<State> {
  explicit State(net::ip::tcp::socket& s) : socket(&s), timer(s.get_executor()) {}

  static constexpr Clock::time_point kNever = Clock::time_point::max();

  net::ip::tcp::socket* socket;  // null once the watch is gone
  net::steady_timer timer;
  Clock::time_point deadline = kNever;
  Clock::time_point armedFor = kNever;  // when the timer wakes; kNever: not waiting
  // Tells the wait in force from waits already cancelled by a move of the timer.
  unsigned generation = 0;
  bool expired = false;

  void arm(Clock::time_point at) {
    armedFor = at;
    const unsigned mine = ++generation;
    timer.expires_at(at);
    timer.async_wait(
        [self = shared_from_this(), mine](const boost::system::error_code&) { self->woke(mine); });
  }

  void woke(unsigned which) {
    if (!socket || which != generation)
      return;
    armedFor = kNever;
    if (Clock::now() < deadline) {
      arm(deadline);
      return;
    }
    expired = true;
    boost::system::error_code ignored;
    socket->close(ignored);
  }
};

DeadlineWatch::DeadlineWatch(net::ip::tcp::socket& socket)
    : state_(std::make_shared<State>(socket)) {}

DeadlineWatch::~DeadlineWatch() {
  state_->socket = nullptr;
  state_->timer.cancel();
}

void DeadlineWatch::expiresAfter(Clock::duration limit) {
  State& s = *state_;
  s.deadline = Clock::now() + limit;
  // A later deadline is seen when the timer wakes; only an earlier one moves the timer.
  if (s.deadline < s.armedFor)
    s.arm(s.deadline);
}

bool DeadlineWatch::expired() const {
  return state_->expired;
}

}  // namespace sorabel::server
