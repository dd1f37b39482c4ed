// The runtime, the skip signal and the speech queue.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <future>
#include <set>
#include <thread>

#include "fakes.h"
#include "host/runtime.h"
#include "host/skip_signal.h"
#include "host/speech_queue.h"

namespace sorabel {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using testing::kGenerousWait;

// Waits for the result with a time limit that shows up as a test failure. get() rethrows what the
// coroutine threw and leaves the future without a state, so use this once per future.
template <class T>
T get(std::future<T>& f) {
  EXPECT_EQ(f.wait_for(kGenerousWait), std::future_status::ready) << "timed out";
  return f.get();
}

// Spins until a wait has registered with the signal; false after the generous wait.
bool waitForWaiter(SkipSignal& skip) {
  const auto deadline = std::chrono::steady_clock::now() + kGenerousWait;
  while (skip.waiterCount() == 0) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(Runtime, RunsTasksOnExactlyTwoWorkers) {
  Runtime runtime;
  std::mutex m;
  std::condition_variable cv;
  int arrived = 0;
  std::set<std::thread::id> threads;
  bool bothAtOnce = false;
  // Two handlers that each wait for the other can only both finish on two workers at once.
  for (int i = 0; i < 2; ++i) {
    // With a single worker the second handler could not start while the first blocks, `arrived`
    // would stay at 1 and the wait would time out with bothAtOnce still false.
    asio::post(runtime.executor(), [&] {
      std::unique_lock lock(m);
      threads.insert(std::this_thread::get_id());
      ++arrived;
      cv.notify_all();
      if (cv.wait_for(lock, kGenerousWait, [&] { return arrived >= 2; }))
        bothAtOnce = true;
    });
  }
  int done = 0;
  for (int i = 0; i < 200; ++i) {
    // These short tasks give any further worker a chance to show up in `threads`; a third id would
    // break the check for exactly two.
    asio::post(runtime.executor(), [&] {
      std::lock_guard lock(m);
      threads.insert(std::this_thread::get_id());
      ++done;
      cv.notify_all();
    });
  }
  std::unique_lock lock(m);
  // The wait gives up the mutex while it sleeps, which the handlers need to make progress, and
  // holds it again for the checks below.
  ASSERT_TRUE(cv.wait_for(lock, kGenerousWait, [&] { return done == 200; }));
  EXPECT_TRUE(bothAtOnce);
  EXPECT_EQ(threads.size(), 2u);
}

// ---- SkipSignal

TEST(SkipSignal, WakesEveryCurrentWaiterButNotLaterOnes) {
  asio::io_context io;
  SkipSignal skip;
  int woken = 0;
  // poll() runs what is ready and returns even while waits are pending, so the test can look at
  // the signal between steps.
  auto poll = [&] {
    io.restart();
    io.poll();
  };
  // The coroutine reaches its captures through this closure, so it is a named local that outlives
  // the coroutines started from it.
  auto waitOnce = [&]() -> asio::awaitable<void> {
    co_await skip.wait();
    ++woken;
  };
  for (int i = 0; i < 3; ++i)
    asio::co_spawn(io, waitOnce(), asio::detached);
  poll();
  ASSERT_EQ(skip.waiterCount(), 3u);
  skip.fire();
  // The count of woken waits changes only when the context runs, not inside fire().
  poll();
  EXPECT_EQ(woken, 3);
  EXPECT_EQ(skip.waiterCount(), 0u);

  // Nothing is stored: a wait that begins after the fire keeps waiting.
  skip.fire();
  asio::co_spawn(io, waitOnce(), asio::detached);
  poll();
  EXPECT_EQ(woken, 3);
  // The late wait is registered but not woken; the fire that follows brings the count from 3 to 4.
  EXPECT_EQ(skip.waiterCount(), 1u);
  skip.fire();
  poll();
  EXPECT_EQ(woken, 4);
}

// The speech task races the skip with the end of an utterance; either side may win, and the
// loser must be cleaned up.
TEST(SkipSignal, RacesWithOtherOperationsThroughOr) {
  Runtime runtime;
  SkipSignal skip;
  // The strand keeps the two sides of the race from running at the same time on the runtime's two
  // workers.
  auto strand = asio::make_strand(runtime.executor());
  auto race = [&](std::chrono::milliseconds utterance) -> asio::awaitable<std::size_t> {
    asio::steady_timer timer(co_await asio::this_coro::executor, utterance);
    // The variant's index names the winner: 0 for the skip, 1 for the timer. The operator cancels
    // the loser and waits for it to finish before it returns.
    auto winner = co_await (skip.wait() || timer.async_wait(asio::use_awaitable));
    co_return winner.index();
  };

  // With an hour on the timer only the skip can end this race in time.
  auto skipped = asio::co_spawn(strand, race(std::chrono::hours(1)), asio::use_future);
  ASSERT_TRUE(waitForWaiter(skip));
  skip.fire();
  EXPECT_EQ(get(skipped), 0u);

  auto finished = asio::co_spawn(strand, race(std::chrono::milliseconds(1)), asio::use_future);
  EXPECT_EQ(get(finished), 1u);
  // The cancelled side has completed by the time the result is there, so the count can be read
  // without another wait.
  EXPECT_EQ(skip.waiterCount(), 0u) << "the cancelled wait must unregister itself";
}

// A fire from another thread that lands between the registration of a wait and its suspension
// must still wake it.
TEST(SkipSignal, NeverLosesAFireRacingWithTheStartOfAWait) {
  Runtime runtime;
  SkipSignal skip;
  // The window is narrow, so it is tried many times, with the wait starting on a worker while the
  // test's own thread fires.
  for (int round = 0; round < 10000; ++round) {
    auto woken = asio::co_spawn(runtime.executor(), skip.wait(), asio::use_future);
    ASSERT_TRUE(waitForWaiter(skip)) << "round " << round;
    skip.fire();
    ASSERT_EQ(woken.wait_for(kGenerousWait), std::future_status::ready) << "round " << round;
    woken.get();
  }
}

// ---- SpeechQueue

TEST(SpeechQueue, KeepsEachSendersOrderAndLosesNothingAcrossThreads) {
  Runtime runtime;
  SpeechQueue queue;
  constexpr int kSenders = 4, kEach = 500;
  auto receive = [&]() -> asio::awaitable<std::vector<std::string>> {
    std::vector<std::string> got;
    // The queue is never closed here, so the receiver stops by count, after 4 x 500 = 2000 texts,
    // and each pop holds a value.
    while (got.size() < kSenders * kEach)
      got.push_back(*co_await queue.pop());
    co_return got;
  };
  auto received = asio::co_spawn(runtime.executor(), receive(), asio::use_future);
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s)
    senders.emplace_back([&, s] {
      for (int i = 0; i < kEach; ++i)
        queue.push(std::to_string(s) + ":" + std::to_string(i));
    });
  for (auto& t : senders)
    t.join();
  const auto got = get(received);
  ASSERT_EQ(got.size(), std::size_t{kSenders * kEach});
  // next[s] is the number expected next from sender s. Texts such as "2:17" may interleave freely
  // between senders, but a gap, a repeat or a swap within one sender breaks the match.
  std::vector<int> next(kSenders, 0);
  for (const auto& text : got) {
    const int s = std::stoi(text.substr(0, text.find(':')));
    EXPECT_EQ(text, std::to_string(s) + ":" + std::to_string(next[s]++));
  }
}

// A push from another thread that lands while the receiver is between its look at the queue and
// its suspension must still wake it.
TEST(SpeechQueue, NeverLosesAPushRacingWithTheStartOfAPop) {
  Runtime runtime;
  SpeechQueue queue;
  for (int round = 0; round < 10000; ++round) {
    auto popped = asio::co_spawn(runtime.executor(), queue.pop(), asio::use_future);
    // Spread the pushes over the receiver's start-up, where the window lies.
    for (int spin = round % 64; spin > 0; --spin)
      std::this_thread::yield();
    // The round's own number as the text would expose one left over from an earlier round.
    queue.push(std::to_string(round));
    ASSERT_EQ(popped.wait_for(kGenerousWait), std::future_status::ready) << "round " << round;
    ASSERT_EQ(popped.get(), std::optional<std::string>(std::to_string(round)));
  }
}

TEST(SpeechQueue, DrainsBeforeReportingCloseAndRefusesLaterTexts) {
  asio::io_context io;
  SpeechQueue queue;
  std::vector<std::optional<std::string>> got;
  // co_spawn is given the lambda itself, not called, and keeps it alive as long as the coroutine
  // that uses its captures.
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        for (int i = 0; i < 3; ++i)
          got.push_back(co_await queue.pop());
      },
      asio::detached);
  io.poll();
  EXPECT_TRUE(got.empty()) << "pop waits while the queue is empty";
  // An empty text is a text like the others; only nullopt, the third result here, reports the
  // close.
  EXPECT_TRUE(queue.push(""));
  EXPECT_TRUE(queue.push("b"));
  queue.close();
  EXPECT_FALSE(queue.push("late"));
  io.restart();
  io.poll();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], std::optional<std::string>(""));
  EXPECT_EQ(got[1], std::optional<std::string>("b"));
  EXPECT_EQ(got[2], std::nullopt);
}

TEST(SpeechQueue, ACancelledPopLosesNoText) {
  asio::io_context io;
  SpeechQueue queue;
  std::optional<std::size_t> winner;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        asio::steady_timer timer(io, std::chrono::milliseconds(1));
        // The queue is empty, so the timer wins and the pop is cancelled while it waits.
        auto r = co_await (queue.pop() || timer.async_wait(asio::use_awaitable));
        winner = r.index();
      },
      asio::detached);
  io.run();
  ASSERT_EQ(winner, 1u);

  // If the cancelled pop were still registered, it could take this text and the next pop would
  // find nothing.
  queue.push("kept");
  std::optional<std::string> text;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { text = co_await queue.pop(); }, asio::detached);
  io.restart();
  io.run();
  EXPECT_EQ(text, std::optional<std::string>("kept"));
}

// Pops every waiting text without waiting.
std::vector<std::string> popWaiting(SpeechQueue& queue) {
  std::vector<std::string> texts;
  asio::io_context io;
  // The count is taken before popping, so the loop makes exactly as many pops as there are texts
  // and never suspends on an empty queue.
  const std::size_t n = queue.counts().waiting;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        for (std::size_t i = 0; i < n; ++i)
          texts.push_back(*co_await queue.pop());
      },
      asio::detached);
  io.run();
  return texts;
}

TEST(SpeechQueue, PastItsLimitDropsTheOldestWaitingTextsAndCountsThem) {
  SpeechQueue queue(3);
  std::vector<SpeechQueueCounts> seen;
  queue.setObserver([&](SpeechQueueCounts c) { seen.push_back(c); });
  for (int i = 1; i <= 5; ++i)
    queue.push(std::to_string(i));
  EXPECT_EQ(queue.counts(), (SpeechQueueCounts{3, 2}));
  EXPECT_EQ(popWaiting(queue), (std::vector<std::string>{"3", "4", "5"}));
  // Setting the observer reports {0, 0} at once. Three pushes fill the queue, the fourth and fifth
  // each drop one text and keep three waiting, and the three pops count down with the drops still
  // at 2.
  const std::vector<SpeechQueueCounts> expected = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1},
                                                   {3, 2}, {2, 2}, {1, 2}, {0, 2}};
  EXPECT_EQ(seen, expected) << "every change reported, in order";
}

TEST(SpeechQueue, ANewLimitTrimsAtOnceAndZeroKeepsEveryText) {
  SpeechQueue queue(0);
  for (int i = 1; i <= 30; ++i)
    queue.push(std::to_string(i));
  EXPECT_EQ(queue.counts(), (SpeechQueueCounts{30, 0})) << "no bound";
  // Of 30 texts the newest four, 27 to 30, stay and 26 count as dropped. With the limit then at
  // 10, "31" joins them without pushing one out.
  queue.setLimit(4);
  EXPECT_EQ(queue.counts(), (SpeechQueueCounts{4, 26}));
  queue.setLimit(10);  // raising it brings nothing back
  queue.push("31");
  EXPECT_EQ(popWaiting(queue), (std::vector<std::string>{"27", "28", "29", "30", "31"}));
}

TEST(SpeechQueue, ClearEmptiesItWithoutCountingDropsAndLaterTextsStillCome) {
  asio::io_context io;
  SpeechQueue queue(20);
  for (int i = 0; i < 500; ++i)
    queue.push("t" + std::to_string(i));
  EXPECT_EQ(queue.counts(), (SpeechQueueCounts{20, 480}));
  // clear() returns the 20 texts it removed, while the 480 dropped by the limit (500 - 20) stay as
  // they were.
  EXPECT_EQ(queue.clear(), 20u);
  EXPECT_EQ(queue.counts(), (SpeechQueueCounts{0, 480}));
  std::optional<std::string> next;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { next = co_await queue.pop(); }, asio::detached);
  io.poll();
  EXPECT_FALSE(next) << "nothing left to pop";
  queue.push("after");
  io.restart();
  io.poll();
  EXPECT_EQ(next, std::optional<std::string>("after"));
}

TEST(SpeechQueue, StaysWithinItsLimitUnderSendersOnManyThreads) {
  Runtime runtime;
  SpeechQueue queue(20);
  // Atomic because the senders' threads push, and so change the counts, at the same time.
  std::atomic<std::size_t> largest{0};
  queue.setObserver([&](SpeechQueueCounts c) {
    if (c.waiting > largest)
      largest = c.waiting;
  });
  std::vector<std::thread> senders;
  for (int s = 0; s < 4; ++s)
    senders.emplace_back([&] {
      for (int i = 0; i < 500; ++i)
        queue.push("x");
    });
  for (auto& t : senders)
    t.join();
  EXPECT_LE(largest.load(), 20u);
  // 4 x 500 = 2000 pushes and no pop: 20 wait and the other 1980 must all be counted as dropped.
  EXPECT_EQ(queue.counts(), (SpeechQueueCounts{20, 1980}));
}

}  // namespace
}  // namespace sorabel
