// A connection's time limit on a real socket pair: an operation past its deadline is ended, and
// a deadline moved either way is the one that counts.
#include "server/http/deadline_watch.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

namespace sorabel::server {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

struct SocketPair {
  explicit SocketPair(net::io_context& io) : near(io), far(io) {
    tcp::acceptor acceptor(io, {net::ip::make_address("127.0.0.1"), 0});
    near.connect(acceptor.local_endpoint());
    acceptor.accept(far);
  }
  tcp::socket near;
  tcp::socket far;
};

// Reads one byte on `near` while `far` sends one after `sendAfter` (never when zero); the
// watch's deadline is set to `first`, then, once `moveAfter` has passed, to `second`.
struct Outcome {
  bool readSucceeded;
  bool expired;
  std::chrono::steady_clock::duration took;
};

Outcome readWithDeadlines(std::chrono::milliseconds first, std::chrono::milliseconds moveAfter,
                          std::chrono::milliseconds second, std::chrono::milliseconds sendAfter) {
  net::io_context io;
  SocketPair pair(io);
  DeadlineWatch watch(pair.near);
  char byte = 0;
  std::optional<bool> succeeded;
  const auto start = std::chrono::steady_clock::now();
  auto took = std::chrono::steady_clock::duration::zero();
  watch.expiresAfter(first);
  net::async_read(pair.near, net::buffer(&byte, 1), [&](boost::system::error_code ec, std::size_t) {
    succeeded = !ec;
    took = std::chrono::steady_clock::now() - start;
  });
  net::steady_timer mover(io, moveAfter);
  mover.async_wait([&](boost::system::error_code) { watch.expiresAfter(second); });
  net::steady_timer sender(io, sendAfter);
  if (sendAfter > 0ms) {
    sender.async_wait([&](boost::system::error_code) {
      static const char one = 'x';
      net::write(pair.far, net::buffer(&one, 1));
    });
  }
  while (!succeeded && io.run_one_for(10s)) {
  }
  EXPECT_TRUE(succeeded.has_value()) << "the read neither finished nor ended";
  return {succeeded.value_or(false), watch.expired(), took};
}

TEST(DeadlineWatch, EndsWhatRunsPastItsDeadlineAndHonoursEveryMove) {
  // The byte that comes before the (moved) deadline is read; otherwise the read is ended.
  struct Case {
    const char* what;
    std::chrono::milliseconds first, moveAfter, second, sendAfter;
    bool readSucceeded;
  } cases[] = {
      {"a read past its deadline is ended", 100ms, 20ms, 100ms, 0ms, false},
      {"a read within its deadline goes on", 2000ms, 20ms, 2000ms, 100ms, true},
      {"a deadline moved later keeps the read alive past the first one", 150ms, 50ms, 3000ms, 600ms,
       true},
      {"a deadline moved earlier ends the read at the earlier time", 20000ms, 20ms, 100ms, 0ms,
       false},
  };
  for (const Case& c : cases) {
    Outcome o = readWithDeadlines(c.first, c.moveAfter, c.second, c.sendAfter);
    EXPECT_EQ(o.readSucceeded, c.readSucceeded) << c.what;
    EXPECT_EQ(o.expired, !c.readSucceeded) << c.what;
    if (!c.readSucceeded) {
      EXPECT_LT(o.took, 5s) << c.what;  // the earlier deadline, not the first one
    }
  }
}

TEST(DeadlineWatch, LeavesTheSocketAloneOnceGone) {
  net::io_context io;
  SocketPair pair(io);
  {
    DeadlineWatch watch(pair.near);
    watch.expiresAfter(10ms);
  }
  io.run_for(200ms);
  EXPECT_TRUE(pair.near.is_open());
}

}  // namespace
}  // namespace sorabel::server
