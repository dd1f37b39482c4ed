// The host side of the stream benchmark: the real StreamClient, decoder and donation
// pipeline, with an event sink that stamps every posted script. Connects to URL, waits for
// COUNT "SR.onDonation" events, and prints one JSON line: latency from each frame's send
// (the time the peer wrote into the frame, CLOCK_MONOTONIC) to its event, p50 and p99 in
// microseconds, frames per second from the first send to the last event, and the RSS.
// Usage: stream_bench URL COUNT [--link-only]
// --link-only stops at the StreamClient: every text message goes to a counting observer
// instead of the decoder, which shows what the link itself costs.
#include <time.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "donations/donation_pipeline.h"
#include "host/event_sink.h"
#include "host/host_state.h"
#include "host/runtime.h"
#include "saweria/stream_launcher.h"

namespace {

std::int64_t monotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The send time the peer put after "seq <i> " in the message.
std::int64_t sentAt(std::string_view script) {
  auto p = script.find("seq ");
  if (p == std::string::npos)
    return 0;
  p = script.find(' ', p + 4);
  std::int64_t t = 0;
  std::from_chars(script.data() + p + 1, script.data() + script.size(), t);
  return t;
}

// Reads each script's send time as it arrives and keeps only the two times, as the Node
// client does: keeping 100 000 scripts would make the host's run pay for growing its heap.
class StampingSink final : public sorabel::EventSink {
 public:
  explicit StampingSink(std::size_t count) : count_(count) { events_.reserve(count); }
  void post(std::string script) override {
    const std::int64_t now = monotonicNs();
    if (!script.starts_with("SR.onDonation("))
      return;
    const std::int64_t sent = sentAt(script);
    std::lock_guard lock(mutex_);
    events_.push_back({sent, now});
    if (events_.size() == count_)
      done_.notify_all();
  }
  bool wait(std::chrono::seconds timeout) {
    std::unique_lock lock(mutex_);
    return done_.wait_for(lock, timeout, [&] { return events_.size() >= count_; });
  }
  struct Event {
    std::int64_t sent;
    std::int64_t at;
  };
  std::vector<Event> events_;

 private:
  std::size_t count_;
  std::mutex mutex_;
  std::condition_variable done_;
};

class CountingObserver final : public sorabel::StreamObserver {
 public:
  explicit CountingObserver(std::size_t count) : count_(count) {}
  void status(std::string_view) override {}
  void text(std::string_view message) override {
    const std::int64_t now = monotonicNs();
    if (seen_ == 0)
      first_ = sentAt(message);
    last_ = now;
    if (++seen_ == count_) {
      std::lock_guard lock(mutex_);
      done_ = true;
      changed_.notify_all();
    }
  }
  bool wait(std::chrono::seconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return done_; });
  }
  double fps() const {
    return static_cast<double>(count_) / (static_cast<double>(last_ - first_) / 1e9);
  }

 private:
  std::size_t count_, seen_ = 0;  // the task's strand only
  std::int64_t first_ = 0, last_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
};

long rssKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:"))
      return std::atol(line.c_str() + 6);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || (argc == 4 && std::string(argv[3]) != "--link-only") || argc > 4) {
    std::fprintf(stderr, "usage: %s URL COUNT [--link-only]\n", argv[0]);
    return 2;
  }
  const std::size_t count = std::strtoul(argv[2], nullptr, 10);
  if (count == 0) {
    std::fprintf(stderr, "stream_bench: COUNT must be positive\n");
    return 2;
  }
  if (argc == 4) {
    boost::asio::io_context io(sorabel::Runtime::kConcurrencyHint);
    auto work = boost::asio::make_work_guard(io);
    std::thread a([&] { io.run(); }), b([&] { io.run(); });
    auto observer = std::make_shared<CountingObserver>(count);
    sorabel::StreamOptions options;
    options.endpoint = argv[1];
    auto task = sorabel::startStreamClient(io.get_executor(), "bench-key", observer, options);
    if (!observer->wait(std::chrono::seconds(120))) {
      std::fprintf(stderr, "stream_bench: not all frames arrived\n");
      return 1;
    }
    std::printf("{\"fps\":%.0f,\"rss_kb\":%ld}\n", observer->fps(), rssKb());
    std::fflush(stdout);
    std::_Exit(0);
  }
  auto sink = std::make_shared<StampingSink>(count);
  sorabel::Runtime runtime;
  sorabel::StreamOptions options;
  options.endpoint = argv[1];
  sorabel::Services services;
  services.stream = sorabel::makeStreamLauncher(options);
  services.pipeline = sorabel::makeDonationPipeline();
  auto state = std::make_shared<sorabel::HostState>(runtime.executor(), sink, services);
  // Nobody signed in: no push; the bad words make the censoring step do real work.
  sorabel::SessionState session;
  session.cfg = boost::json::object{{"badWords", "anjing, bodoh"}};
  state->setSession(session);
  sorabel::TaskHandle task = state->services.stream->start("bench-key", state);
  if (!sink->wait(std::chrono::seconds(120))) {
    std::fprintf(stderr, "stream_bench: only %zu of %zu donations arrived\n", sink->events_.size(),
                 count);
    return 1;
  }
  task.cancel();
  std::vector<double> latencies;
  latencies.reserve(count);
  std::int64_t first = INT64_MAX, last = 0;
  for (const auto& e : sink->events_) {
    first = std::min(first, e.sent);
    last = std::max(last, e.at);
    latencies.push_back(static_cast<double>(e.at - e.sent) / 1000.0);
  }
  std::sort(latencies.begin(), latencies.end());
  auto pick = [&](double q) {
    return latencies[std::min(count - 1, static_cast<std::size_t>(q * static_cast<double>(count)))];
  };
  std::printf("{\"p50_us\":%.1f,\"p99_us\":%.1f,\"fps\":%.0f,\"rss_kb\":%ld}\n", pick(0.5),
              pick(0.99), static_cast<double>(count) / (static_cast<double>(last - first) / 1e9),
              rssKb());
  std::fflush(stdout);
  std::_Exit(0);  // the runtime's workers need not be joined for a figure
}
