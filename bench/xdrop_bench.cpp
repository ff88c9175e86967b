// The extension kernels on seeded pairs of similar stretches (a quarter of the letters
// substituted, a few indels), with the default scoring: letters and DP cells per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "extend/xdrop.h"
#include "stats/seed_stats.h"
#include "stats/substitution.h"
#include "stats/tables.h"

namespace {

struct workload {
  static constexpr int pairs = 1024;
  static constexpr int room = 142;  // rho + delta + 1 with the defaults
  int** matrix;
  std::vector<std::uint8_t> seq1, seq2;  // `pairs` stretches of 2 room letters each
  std::vector<int> buffer;

  workload() : matrix(vesk::int_directtable(32, 32)), buffer(4194305) {
    const int costs[4] = {5, -4, -3, -4};
    int max_abs = 0;
    vesk::build_matrix_from_costs(matrix, costs, max_abs);
    std::mt19937 rng(1234);
    const int stretch = 2 * room;
    for (int p = 0; p < pairs; ++p) {
      std::vector<std::uint8_t> a(stretch);
      for (auto& c : a) c = static_cast<std::uint8_t>(rng() % 4);
      std::vector<std::uint8_t> b;
      for (std::uint8_t c : a) {
        const unsigned r = rng() % 100;
        if (r < 2) continue;                                             // deletion
        if (r < 4) b.push_back(static_cast<std::uint8_t>(rng() % 4));  // insertion
        b.push_back(r < 25 ? static_cast<std::uint8_t>(rng() % 4) : c);
      }
      b.resize(stretch, 0);
      seq1.insert(seq1.end(), a.begin(), a.end());
      seq2.insert(seq2.end(), b.begin(), b.end());
    }
  }
  vesk::alignment_scoring scoring() const { return {matrix, -16, -4, 6, 25}; }
};

const workload& data() {
  static const workload w;
  return w;
}

void BM_ExtendRightGreedy(benchmark::State& state) {
  const workload& w = data();
  const vesk::alignment_scoring sc = w.scoring();
  for (auto _ : state) {
    for (int p = 0; p < workload::pairs; ++p) {
      const int e = p * 2 * workload::room + workload::room;
      int best = 0, end1 = e, end2 = e;
      vesk::ExtendRightGreedy(sc, w.seq1.data(), e, workload::room, w.seq2.data(), e, workload::room, 25, best,
                              end1, end2);
      benchmark::DoNotOptimize(best);
    }
  }
  state.counters["pairs"] = benchmark::Counter(workload::pairs, benchmark::Counter::kIsIterationInvariantRate);
}

template <bool Right>
void BM_ExtendBanded(benchmark::State& state) {
  workload& w = const_cast<workload&>(data());
  const vesk::alignment_scoring sc = w.scoring();
  const double cells = static_cast<double>(workload::pairs) * workload::room * (2 * sc.delta + 3);
  for (auto _ : state) {
    for (int p = 0; p < workload::pairs; ++p) {
      const int o = p * 2 * workload::room + workload::room;
      int best = 0, pos1 = o, pos2 = o;
      if constexpr (Right)
        vesk::ExtendRightBanded(sc, w.seq1.data(), o, workload::room, w.seq2.data(), o, workload::room, 25, best,
                                pos1, pos2, w.buffer.data());
      else
        vesk::ExtendLeftBanded(sc, w.seq1.data(), o, workload::room, w.seq2.data(), o, workload::room, 25, best,
                               pos1, pos2, w.buffer.data());
      benchmark::DoNotOptimize(best);
    }
  }
  // The band's full area; the floor trims it, so the real count is lower.
  state.counters["band_cells"] = benchmark::Counter(cells, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_GapScore(benchmark::State& state) {
  workload& w = const_cast<workload&>(data());
  const vesk::alignment_scoring sc = w.scoring();
  const int g = static_cast<int>(state.range(0));
  const double cells = static_cast<double>(workload::pairs) * g * (2 * sc.delta + 3);
  for (auto _ : state) {
    for (int p = 0; p < workload::pairs; ++p) {
      const int e = p * 2 * workload::room;
      benchmark::DoNotOptimize(
          vesk::GapScore(sc, w.seq1.data(), e, g, w.seq2.data(), e, g, 100, w.buffer.data()));
    }
  }
  state.counters["band_cells"] = benchmark::Counter(cells, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SegmentScore(benchmark::State& state) {
  const workload& w = data();
  const vesk::alignment_scoring sc = w.scoring();
  const int n = static_cast<int>(w.seq1.size());
  for (auto _ : state) benchmark::DoNotOptimize(vesk::SegmentScore(sc, w.seq1.data(), 0, w.seq2.data(), 0, n));
  state.counters["letters"] = benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate);
}

// Start-up cost of delta for a large rho: the convolutions of the walk distribution.
void BM_ComputeDelta(benchmark::State& state) {
  const double x = static_cast<double>(state.range(1)) / 100.0;
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(vesk::compute_delta(x, n, 0.05));
  state.counters["steps"] = benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_ExtendRightGreedy);
BENCHMARK(BM_ExtendBanded<true>)->Name("BM_ExtendRightBanded");
BENCHMARK(BM_ExtendBanded<false>)->Name("BM_ExtendLeftBanded");
BENCHMARK(BM_GapScore)->Arg(8)->Arg(64)->Arg(135);
BENCHMARK(BM_SegmentScore);
BENCHMARK(BM_ComputeDelta)->Args({135, 8})->Args({100000, 8})->Args({100000, 100})->Unit(benchmark::kMillisecond);

}  // namespace
