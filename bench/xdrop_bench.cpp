// The extension kernels on seeded inputs: pairs of similar stretches (a quarter of the letters
// substituted, a few indels) under the default scoring, and the inputs that dominate a whole
// run on two genomes: chains of unrelated seed hits, whose gaps are bridged on short, nearly
// square regions and whose acceptance tests walk into unrelated sequence.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "extend/bridge_bound.h"
#include "extend/xdrop.h"
#include "stats/seed_stats.h"
#include "stats/substitution.h"
#include "core/tables.h"

namespace {

// Similar stretches: pair p is seq1 and seq2 from p * 2 * room, each 2 * room letters long.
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
  vesk::alignment_scoring scoring() const { return {matrix, -16, -4, 6}; }
};

const workload& data() {
  static const workload w;
  return w;
}

// What a whole run on two AT-rich bacterial genomes hands the kernels (39% GC, as the
// H. pylori pair of genome_pair.sh): letters drawn with that composition, scored with the
// matrix that the composition adjustment makes of the default costs.
struct genome_like {
  int** matrix = vesk::int_directtable(32, 32);
  genome_like() {
    const int costs[4] = {5, -4, -3, -4};
    int max_abs = 0;
    vesk::build_matrix_from_costs(matrix, costs, max_abs);
    const int counts[4] = {3055, 1945, 1945, 3055};
    double freq[2][4], pair_prob[4][4];
    vesk::composition_frequencies(counts, counts, freq);
    vesk::pair_probabilities(freq, pair_prob);
    vesk::rescale_for_composition(matrix, pair_prob);
  }
  static std::uint8_t letter(std::mt19937& rng) {
    const unsigned x = rng() % 100;
    return static_cast<std::uint8_t>(x < 31 ? 0 : x < 50 ? 1 : x < 69 ? 2 : 3);
  }
  vesk::alignment_scoring scoring() const { return {matrix, -16, -4, 6}; }
};

const genome_like& genome() {
  static const genome_like g;
  return g;
}

// Bridges between consecutive tuples of a chain, drawn as the genome pair makes them: gaps of 0
// to 135 letters on the first sequence, the second within 7 letters of it, bounds of 47 to 75
// (a tuple score plus X); one region in ten similar (a quarter of the letters substituted), the
// others unrelated. As on the genomes, about 45% of these bridges end with the band closed.
struct bridge_workload {
  struct bridge {
    int begin, g1, g2, bound;
  };
  static constexpr int count = 4096;
  static constexpr int stretch = 144;
  std::vector<std::uint8_t> seq1, seq2;
  std::vector<bridge> bridges;
  double band_cells = 0;

  explicit bridge_workload(int delta) {
    std::mt19937 rng(5678);
    for (int p = 0; p < count; ++p) {
      const bool similar = p % 10 == 0;
      for (int k = 0; k < stretch; ++k) {
        const std::uint8_t a = genome_like::letter(rng);
        const unsigned r = rng() % 100;
        seq1.push_back(a);
        seq2.push_back(similar && r >= 25 ? a : genome_like::letter(rng));
      }
      const int g1 = static_cast<int>(rng() % 136);
      const int g2 = std::clamp(g1 + static_cast<int>(rng() % 15) - 7, 0, 135);
      bridges.push_back({p * stretch, g1, g2, 47 + static_cast<int>(rng() % 29)});
      band_cells += static_cast<double>(std::min(g1, g2)) * (2 * delta + 3 + std::abs(g1 - g2));
    }
  }
};

// Acceptance tests from the ends of unrelated tuples: the walk leaves the start at once.
struct unrelated_workload {
  static constexpr int pairs = 4096;
  static constexpr int room = workload::room;
  std::vector<std::uint8_t> seq1, seq2;  // `pairs` stretches of 2 room letters each
  unrelated_workload() {
    std::mt19937 rng(91011);
    seq1.resize(static_cast<std::size_t>(pairs) * 2 * room);
    seq2.resize(seq1.size());
    for (auto& c : seq1) c = genome_like::letter(rng);
    for (auto& c : seq2) c = genome_like::letter(rng);
  }
};

// One greedy walk per pair from the middle of its stretches, so that both directions have the
// whole room. Plain: the walk pass by pass; otherwise the routine the assembly calls, which
// walks the later passes side by side where the processor can.
template <bool Right, bool Plain, typename Workload>
void greedy_walks(benchmark::State& state, const Workload& w, const vesk::alignment_scoring& sc) {
  for (auto _ : state) {
    for (int p = 0; p < Workload::pairs; ++p) {
      const int o = p * 2 * Workload::room + Workload::room;
      int best = 0, pos1 = o, pos2 = o;
      if constexpr (Right && Plain)
        vesk::plain_extend_right_greedy(sc, w.seq1.data(), o, Workload::room, w.seq2.data(), o, Workload::room, 25,
                                        best, pos1, pos2);
      else if constexpr (Right)
        vesk::ExtendRightGreedy(sc, w.seq1.data(), o, Workload::room, w.seq2.data(), o, Workload::room, 25, best,
                                pos1, pos2);
      else if constexpr (Plain)
        vesk::plain_extend_left_greedy(sc, w.seq1.data(), o, Workload::room, w.seq2.data(), o, Workload::room, 25,
                                       best, pos1, pos2);
      else
        vesk::ExtendLeftGreedy(sc, w.seq1.data(), o, Workload::room, w.seq2.data(), o, Workload::room, 25, best,
                               pos1, pos2);
      benchmark::DoNotOptimize(best);
      benchmark::DoNotOptimize(pos1);
    }
  }
  state.counters["pairs"] = benchmark::Counter(Workload::pairs, benchmark::Counter::kIsIterationInvariantRate);
}

template <bool Right, bool Plain = false>
void BM_ExtendGreedy(benchmark::State& state) {
  greedy_walks<Right, Plain>(state, data(), data().scoring());
}

template <bool Right, bool Plain = false>
void BM_ExtendGreedyUnrelated(benchmark::State& state) {
  static const unrelated_workload w;
  greedy_walks<Right, Plain>(state, w, genome().scoring());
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

// Plain: the portable kernel, one cell at a time; otherwise GapScore, which runs the vector
// kernel where the processor has it.
template <bool Plain>
void BM_GapScoreChainGaps(benchmark::State& state) {
  const vesk::alignment_scoring sc = genome().scoring();
  static const bridge_workload w(sc.delta);
  std::vector<int> buffer(4194305);
  for (auto _ : state) {
    for (const auto& b : w.bridges) {
      if constexpr (Plain)
        benchmark::DoNotOptimize(vesk::plain_gap_score(sc, w.seq1.data(), b.begin, b.g1, w.seq2.data(), b.begin,
                                                       b.g2, b.bound, buffer.data()));
      else
        benchmark::DoNotOptimize(
            vesk::GapScore(sc, w.seq1.data(), b.begin, b.g1, w.seq2.data(), b.begin, b.g2, b.bound, buffer.data()));
    }
  }
  state.counters["bridges"] =
      benchmark::Counter(bridge_workload::count, benchmark::Counter::kIsIterationInvariantRate);
  // The bands' full area; the floor closes many of them early.
  state.counters["band_cells"] = benchmark::Counter(w.band_cells, benchmark::Counter::kIsIterationInvariantRate);
}

// The upper bound that settles most of those bridges without the exact programme, on the
// same gaps: the whole band, no floor.
void BM_GapScoreUpperBoundChainGaps(benchmark::State& state) {
  const vesk::alignment_scoring sc = genome().scoring();
  static const bridge_workload w(sc.delta);
  const vesk::bridge_bound_table table = vesk::make_bridge_bound_table(sc);
  for (auto _ : state) {
    for (const auto& b : w.bridges) {
      int upper = 0;
      benchmark::DoNotOptimize(vesk::gap_score_upper_bound(table, sc, w.seq1.data(), b.begin, b.g1, w.seq2.data(),
                                                           b.begin, b.g2, upper));
      benchmark::DoNotOptimize(upper);
    }
  }
  state.counters["bridges"] =
      benchmark::Counter(bridge_workload::count, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["band_cells"] = benchmark::Counter(w.band_cells, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SegmentScore(benchmark::State& state) {
  const workload& w = data();
  const vesk::alignment_scoring sc = w.scoring();
  const int n = static_cast<int>(w.seq1.size());
  for (auto _ : state) benchmark::DoNotOptimize(vesk::SegmentScore(sc, w.seq1.data(), 0, w.seq2.data(), 0, n));
  state.counters["letters"] = benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate);
}

// Tuple scores as the assembly asks for them: runs of `range(0)` letters (seed hits extended
// by a few letters, or long runs of two close genomes) at every offset of the similar pairs.
void BM_SegmentScoreTuples(benchmark::State& state) {
  const workload& w = data();
  const vesk::alignment_scoring sc = w.scoring();
  const int length = static_cast<int>(state.range(0));
  const int last = static_cast<int>(w.seq1.size()) - length;
  constexpr int runs = 4096;
  for (auto _ : state)
    for (int k = 0; k < runs; ++k) {
      const int at = static_cast<int>((static_cast<long long>(k) * 7919) % last);
      benchmark::DoNotOptimize(vesk::SegmentScore(sc, w.seq1.data(), at, w.seq2.data(), at, length));
    }
  state.counters["tuples"] = benchmark::Counter(runs, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["letters"] = benchmark::Counter(static_cast<double>(runs) * length, benchmark::Counter::kIsIterationInvariantRate);
}

// Start-up cost of delta for a large rho: the convolutions of the walk distribution.
void BM_ComputeDelta(benchmark::State& state) {
  const double x = static_cast<double>(state.range(1)) / 100.0;
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(vesk::compute_delta(x, n, 0.05));
  state.counters["steps"] = benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_ExtendGreedy<true>)->Name("BM_ExtendRightGreedy");
BENCHMARK(BM_ExtendGreedy<false>)->Name("BM_ExtendLeftGreedy");
BENCHMARK(BM_ExtendGreedyUnrelated<true>)->Name("BM_ExtendRightGreedyUnrelated");
BENCHMARK(BM_ExtendGreedyUnrelated<false>)->Name("BM_ExtendLeftGreedyUnrelated");
BENCHMARK(BM_ExtendGreedy<true, true>)->Name("BM_PlainExtendRightGreedy");
BENCHMARK(BM_ExtendGreedy<false, true>)->Name("BM_PlainExtendLeftGreedy");
BENCHMARK(BM_ExtendGreedyUnrelated<true, true>)->Name("BM_PlainExtendRightGreedyUnrelated");
BENCHMARK(BM_ExtendGreedyUnrelated<false, true>)->Name("BM_PlainExtendLeftGreedyUnrelated");
BENCHMARK(BM_ExtendBanded<true>)->Name("BM_ExtendRightBanded");
BENCHMARK(BM_ExtendBanded<false>)->Name("BM_ExtendLeftBanded");
BENCHMARK(BM_GapScore)->Arg(8)->Arg(64)->Arg(135);
BENCHMARK(BM_GapScoreChainGaps<false>)->Name("BM_GapScoreChainGaps");
BENCHMARK(BM_GapScoreChainGaps<true>)->Name("BM_PlainGapScoreChainGaps");
BENCHMARK(BM_GapScoreUpperBoundChainGaps);
BENCHMARK(BM_SegmentScore);
BENCHMARK(BM_SegmentScoreTuples)->Arg(14)->Arg(30)->Arg(200);
BENCHMARK(BM_ComputeDelta)->Args({135, 8})->Args({100000, 8})->Args({100000, 100})->Unit(benchmark::kMillisecond);

}  // namespace
