// What a fresh TLS configuration costs: every connection attempt and every push builds one
// from the carried roots (parsing the PEM bundle into a new trust store).
#include <benchmark/benchmark.h>

#include "net/tls_config.h"

static void BM_MakeContextFromCarriedRoots(benchmark::State& state) {
  const sorabel::TlsClientConfig config;
  for (auto _ : state) {
    auto context = config.makeContext();
    benchmark::DoNotOptimize(context.native_handle());
  }
}
BENCHMARK(BM_MakeContextFromCarriedRoots)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
