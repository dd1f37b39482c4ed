// The asynchronous runtime: one io_context run by exactly two worker threads.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <thread>
#include <vector>

namespace sorabel {

class Runtime {
 public:
  static constexpr int kWorkerThreads = 2;
  // The scheduler's hint. With 1, work a worker posts stays in that worker's own queue (the
  // way Asio treats a continuation) instead of waking the other worker through the reactor:
  // a task, a strand or a completed read queued from a worker would otherwise cost an
  // eventfd interrupt and a thread switch each. Locking stays on, so both workers still run
  // the context safely; work from outside threads and I/O still reaches whichever is free.
  static constexpr int kConcurrencyHint = 1;

  Runtime();
  // Stops the context and joins the workers (tests); the app never destroys it.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::any_io_executor executor() { return context_.get_executor(); }

 private:
  boost::asio::io_context context_{kConcurrencyHint};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::vector<std::thread> workers_;
};

}  // namespace sorabel
