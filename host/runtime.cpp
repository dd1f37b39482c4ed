/*
 * Runs the workers on one context; the work guard keeps run() from returning while nothing is
 * queued.
 */
#include "host/runtime.h"

namespace sorabel {

Runtime::Runtime() : work_(boost::asio::make_work_guard(context_)) {
  workers_.reserve(kWorkerThreads);
  for (int i = 0; i < kWorkerThreads; ++i)
    workers_.emplace_back([this] { context_.run(); });
}

Runtime::~Runtime() {
  work_.reset();
  context_.stop();
  for (auto& t : workers_)
    t.join();
}

}  // namespace sorabel
