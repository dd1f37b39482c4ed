// A connection's time limit: when the operation in progress (a read or a write) runs past its
// deadline, the socket is closed and the operation ends with an error.
//
// Moving the deadline only reads the clock. The one timer wakes when the deadline it was set
// for passes and, when the deadline has moved on since, sleeps again until the new one: a busy
// keep-alive connection costs a timer wake-up every few seconds, not two timer operations per
// request.
//
// Thread safety: use it on the socket's executor only (the connection's strand).
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <memory>

namespace sorabel::server {

class DeadlineWatch {
 public:
  using Clock = std::chrono::steady_clock;

  explicit DeadlineWatch(boost::asio::ip::tcp::socket& socket);
  // Stops watching; the socket is not touched after this.
  ~DeadlineWatch();
  DeadlineWatch(const DeadlineWatch&) = delete;
  DeadlineWatch& operator=(const DeadlineWatch&) = delete;

  // The next operations must end within `limit` from now.
  void expiresAfter(Clock::duration limit);
  // Whether the socket was closed because a deadline passed.
  bool expired() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace sorabel::server
