// What the push outbox costs a donation: one entry written and synced before the first
// attempt, and its "done" line once the service took it. On a real file in the build's
// temporary folder (the sync is the cost that matters) and, as the floor, in memory.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/outbox_store.h"

namespace {

sorabel::OutboxEntry entryFor(std::int64_t n) {
  return {std::to_string(n) + "-0123456789abcdef0123456789ab", "t0k3n-of-the-account-0123456789",
          "https://sorabel.example",
          R"({"amount":25000.0,"donator":"Budi","id":"x","media":false,)"
          R"("message":"Semangat terus live-nya bang!","test":false,"tts":""})",
          1767000000000 + n};
}

void run(benchmark::State& state, sorabel::OutboxStore& store) {
  std::int64_t n = 0;
  for (auto _ : state) {
    const auto e = entryFor(n++);
    store.add(e);
    store.remove(e.id);
  }
  state.SetItemsProcessed(state.iterations());
}

void OutboxOnDisk(benchmark::State& state) {
  namespace fs = std::filesystem;
  std::string folder = (fs::temp_directory_path() / "sorabel-outbox-bench-XXXXXX").string();
  if (!::mkdtemp(folder.data())) {
    state.SkipWithError("no temporary folder");
    return;
  }
  {
    sorabel::OutboxStore store(fs::path(folder) / "outbox.jsonl");
    run(state, store);
  }
  fs::remove_all(folder);
}
BENCHMARK(OutboxOnDisk);

void OutboxInMemory(benchmark::State& state) {
  sorabel::OutboxStore store;
  run(state, store);
}
BENCHMARK(OutboxInMemory);

}  // namespace
