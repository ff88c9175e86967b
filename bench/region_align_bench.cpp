// The banded region programme (fill and traceback, per band cell) and the statistics pass
// over whole records (per alignment column).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "core/feature.h"
#include "core/records.h"
#include "stats/scoring.h"
#include "stats/substitution.h"
#include "core/tables.h"
#include "traceback/alignment_stats.h"
#include "traceback/region_align.h"

namespace {

// Built on the first call and shared by both benchmarks from then on, so callers must leave its
// entries as they are.
int** default_matrix() {
  static int** m = [] {
    int** t = vesk::int_directtable(32, 32);
    const int costs[4] = {5, -4, -3, -4};
    int max_abs = 0;
    vesk::build_matrix_from_costs(t, costs, max_abs);
    return t;
  }();
  return m;
}

// Two related sequences: the second is the first with 10% substitutions and occasional short
// indels, so that the traceback meets both pairs and gap runs.
struct related_pair {
  std::vector<std::uint8_t> s1;
  std::vector<std::uint8_t> s2;
};

// One draw r per letter decides its fate: 1 drops it, 3 appends two random letters, 8 a single
// random letter and 50 the letter itself. A random letter equals the original one time in four, so
// fewer positions differ than are redrawn.
related_pair make_pair(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  related_pair p;
  p.s1.resize(n);
  for (auto& c : p.s1) c = static_cast<std::uint8_t>(rng() % 4);
  p.s2.reserve(n + n / 8);
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned r = rng() % 100;
    if (r < 2) continue;  // deletion
    if (r < 4) p.s2.push_back(static_cast<std::uint8_t>(rng() % 4));  // insertion
    p.s2.push_back(r < 14 ? static_cast<std::uint8_t>(rng() % 4) : p.s1[i]);
  }
  return p;
}

// Only adds up the columns it is handed, so that little besides the region programme is timed.
struct sink_counter {
  long long columns = 0;
  void pair(std::uint8_t, std::uint8_t, int, int, int) { ++columns; }
  void gap1(std::uint8_t, int, int) { ++columns; }
  void gap2(std::uint8_t, int, int) { ++columns; }
  void tuple_run(const std::uint8_t*, const std::uint8_t*, int, int, int length) { columns += length; }
};

const vesk::traceback_user bench_user{"left()", "inner()", "right()", "inner()", "right()"};

// One region of range(0) letters per side, band half-width range(1).
void BM_region_align(benchmark::State& state) {
  const int length = static_cast<int>(state.range(0));
  const int delta = static_cast<int>(state.range(1));
  // The 64 spare letters make up for deletions that outnumber insertions; should they not suffice,
  // the minimum below shortens the second side.
  const related_pair p = make_pair(static_cast<std::size_t>(length) + 64, 11);
  const vesk::alignment_scoring sc{default_matrix(), -16, -4, delta};
  const int m2 = std::min(length, static_cast<int>(p.s2.size()));
  const vesk::region_ref reg{p.s1.data(), 0, length, p.s2.data(), 0, m2};
  long long cells = 0;
  for (auto _ : state) {
    sink_counter sink;
    vesk::align_region_columns(sc, vesk::region_kind::inner, reg, bench_user, sink);
    benchmark::DoNotOptimize(sink.columns);
    // Read after the call, for the dimensions of the region just aligned; the sum runs over all
    // iterations, hence the plain rate below.
    const vesk::region_workspace& ws = vesk::thread_region_workspace();
    cells += static_cast<long long>(ws.rows) * ws.width;
  }
  state.counters["cells"] = benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_region_align)->Args({32, 4})->Args({256, 4})->Args({2048, 4})->Args({2048, 16});

// Records of 40-letter tuples separated by small gapped regions: the statistics pass as the
// filter runs it, per alignment column.
void BM_alignment_statistics(benchmark::State& state) {
  const int tuples = static_cast<int>(state.range(0));
  static vesk::record_pools pools;
  std::mt19937 rng(5);
  // A tuple and the gap after it take at most 45 letters per side, so 64 is enough: with 4 tuples,
  // right2 is at most 192 of 320 letters.
  const std::size_t n = static_cast<std::size_t>(tuples) * 64 + 64;
  std::vector<std::uint8_t> s1(n);
  for (auto& c : s1) c = static_cast<std::uint8_t>(rng() % 4);
  std::vector<std::uint8_t> s2 = s1;
  for (auto& c : s2) {
    if (rng() % 10 == 0) c = static_cast<std::uint8_t>(rng() % 4);
  }
  vesk::MA ma{};
  ma.left1 = 4;
  ma.left2 = 4;
  vesk::tuple** link = &ma.tuples;
  // Where the next tuple starts on each sequence. CreateTuple is given the end on the second, the
  // diagonal (second minus first) and the length: 49, 1 and 40 for the first tuple.
  int p1 = 8;
  int p2 = 9;
  for (int k = 0; k < tuples; ++k) {
    *link = vesk::CreateTuple(pools, p2 + 40, (p2 + 40) - (p1 + 40), 40);
    link = &(*link)->next;
    // The gap of 0 to 5 letters is drawn separately for each side, so a region between tuples can
    // be uneven or empty.
    p1 += 40 + static_cast<int>(rng() % 6);
    p2 += 40 + static_cast<int>(rng() % 6);
  }
  ma.right1 = p1 + 3;
  ma.right2 = p2 + 3;
  const vesk::alignment_scoring sc{default_matrix(), -16, -4, 4};
  vesk::feature f;
  f.tri_joint = vesk::int_directtable(64, 64);
  // Zeroed before each record, as the filter does.
  auto reset = [&] {
    std::fill(ma.mut_codon, ma.mut_codon + 3, 0);
    ma.transitions = ma.transversions = ma.gap_columns = 0;
    ma.gap_bases1 = ma.gap_bases2 = ma.gap_opens1 = ma.gap_opens2 = 0;
    std::fill(f.tri_count1, f.tri_count1 + 64, 0);
    std::fill(f.tri_count2, f.tri_count2 + 64, 0);
    std::fill(f.tri_match, f.tri_match + 64, 0);
    // A single fill from row 0 clears the whole table only because its rows are contiguous.
    std::fill(f.tri_joint[0], f.tri_joint[0] + 64 * 64, 0);
  };
  reset();
  vesk::alignment_statistics(sc, s1.data(), s2.data(), ma, f);
  // A column has either a letter of the second sequence or a gap there, which gap_bases1 counts:
  // 50 letters and 2 such gaps make 52 columns.
  const long long per_record = (ma.right2 - ma.left2) + ma.gap_bases1;
  long long columns = 0;
  for (auto _ : state) {
    // Part of the timed work: clearing the 4096 joint counts costs the same whatever the record's
    // length, so it weighs more with 4 tuples than with 64.
    reset();
    vesk::alignment_statistics(sc, s1.data(), s2.data(), ma, f);
    benchmark::DoNotOptimize(f.tri_count1[0]);
    columns += per_record;
  }
  std::free(f.tri_joint);
  state.counters["columns"] = benchmark::Counter(static_cast<double>(columns), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_alignment_statistics)->Arg(4)->Arg(64);

}  // namespace
