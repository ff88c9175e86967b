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

// A chunk of 10 000 letters (a contig, a record, a virus), where the key space of a default
// pattern is 26 times the windows: the sparse layout the chunk gets, and the direct one.
// Arguments: the pattern's bits (18: the first default pattern; 30: fifteen '#'), and 1 for
// the direct layout.
void BM_CreateKeyListSmallChunk(benchmark::State& state) {
  const std::vector<std::uint8_t>& c = chunk();
  const vesk::parameter_record defaults;
  const vesk::compiled_seed seed = vesk::compile_seed(state.range(0) == 30 ? "###############" : defaults.gp_motif[0],
                                                      vesk::seed_code_mask(false));
  const vesk::key_layout layout = state.range(1) ? vesk::key_layout::direct : vesk::key_layout::sparse;
  vesk::feature f;
  constexpr int letters = 10000;
  for (auto _ : state) {
    vesk::key_list kl = vesk::CreateKeyList(c.data(), letters, seed, defaults.gp_trim, f, layout);
    benchmark::DoNotOptimize(kl.listcompress.data());
  }
  state.counters["bases"] = benchmark::Counter(letters, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_CreateKeyList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateKeyListSmallChunk)->Args({18, 0})->Args({18, 1})->Args({30, 0})->Unit(benchmark::kMicrosecond);

}  // namespace
