// Indexing one chunk for one seed pattern, per chunk letter.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/feature.h"
#include "core/params.h"
#include "seeds/key_list.h"
#include "seeds/seed_pattern.h"

namespace {

// A seeded 5 Mb chunk of A, C, G, T with 1% N.
const std::vector<std::uint8_t>& chunk() {
  static const std::vector<std::uint8_t> codes = [] {
    std::mt19937 rng(9);
    std::vector<std::uint8_t> c(5000000);
    for (auto& code : c) code = static_cast<std::uint8_t>(rng() % 100 == 0 ? 6 : rng() % 4);
    return c;
  }();
  return codes;
}

// Argument: the index of one of the two default patterns (weight 18).
void BM_CreateKeyList(benchmark::State& state) {
  const std::vector<std::uint8_t>& c = chunk();
  const vesk::parameter_record defaults;
  const vesk::compiled_seed seed =
      vesk::compile_seed(defaults.gp_motif[state.range(0)], vesk::seed_code_mask(false));
  vesk::feature f;
  for (auto _ : state) {
    vesk::key_list kl = vesk::CreateKeyList(c.data(), static_cast<int>(c.size()), seed, defaults.gp_trim, f);
    benchmark::DoNotOptimize(kl.listcompress.data());
  }
  state.counters["bases"] =
      benchmark::Counter(static_cast<double>(c.size()), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_CreateKeyList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
