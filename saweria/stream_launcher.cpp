/*
 * Bridges a stream task and a session: each start() gives the new task an observer of its own,
 * which holds the HostState and forwards what the task reports.
 */
#include "saweria/stream_launcher.h"

#include <string>
#include <utility>

#include "base/unicode.h"
#include "host/host_state.h"
#include "host/status_report.h"
#include "saweria/decoder.h"

namespace sorabel {

namespace {

class HostStreamObserver final : public StreamObserver {
 public:
  explicit HostStreamObserver(std::shared_ptr<HostState> state) : state_(std::move(state)) {}
  void status(std::string_view code) override { reportStatus(*state_, code); }
  void text(std::string_view message) override { decode(message, state_); }

 private:
  std::shared_ptr<HostState> state_;
};

class HostStreamLauncher final : public StreamLauncher {
 public:
  explicit HostStreamLauncher(StreamOptions options) : options_(std::move(options)) {}

  TaskHandle start(std::string streamKey, std::shared_ptr<HostState> state) override {
    // Taken out first because `state` is moved into the observer within the same call, where the
    // order of evaluating arguments is unspecified.
    auto executor = state->executor;
    // makeStreamRequest inserts the key unchanged, so a trailing space left on it would end the
    // task with "invalid".
    std::string key(unicode::trim(streamKey));
    return startStreamClient(std::move(executor), std::move(key),
                             std::make_shared<HostStreamObserver>(std::move(state)), options_);
  }

 private:
  // Never changed and copied into each task, so concurrent start() calls need no lock for it.
  const StreamOptions options_;
};

}  // namespace

std::shared_ptr<StreamLauncher> makeStreamLauncher() {
  return makeStreamLauncher(streamOptionsFromEnvironment());
}

std::shared_ptr<StreamLauncher> makeStreamLauncher(StreamOptions options) {
  return std::make_shared<HostStreamLauncher>(std::move(options));
}

}  // namespace sorabel
