// The hit scan with its hand-offs and the assembly of its chains, per seed hit: a chunk
// against a related sequence with the composition bias of a bacterial genome (many chance
// hits, some homology), with the scan's shortcuts and without them; and many small chunks
// against a larger sequence, their hits listed through the index of the second sequence or
// found by visiting every window. Also the hand-over of a task to a worker's thread.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "core/feature.h"
#include "core/params.h"
#include "core/records.h"
#include "core/tables.h"
#include "core/task_thread.h"
#include "seeds/scan.h"
#include "seeds/search_settings.h"
#include "stats/substitution.h"

namespace {

// Letters with 31% A and T each, as an AT-rich genome has them.
std::uint8_t genome_letter(std::mt19937& rng) {
  const unsigned x = rng() % 100;
  return static_cast<std::uint8_t>(x < 31 ? 0 : x < 50 ? 1 : x < 69 ? 2 : 3);
}

// A copy with a fifth of the letters substituted and one indel in fifty.
std::vector<std::uint8_t> diverged(std::mt19937& rng, const std::vector<std::uint8_t>& from) {
  std::vector<std::uint8_t> out;
  for (std::uint8_t c : from) {
    const unsigned r = rng() % 100;
    if (r == 0) continue;
    if (r == 1) out.push_back(genome_letter(rng));
    out.push_back(r < 20 ? genome_letter(rng) : c);
  }
  return out;
}

struct search_setup {
  int** matrix = vesk::int_directtable(32, 32);
  vesk::search_settings settings;
  search_setup() {
    const int costs[4] = {5, -4, -3, -4};
    int max_abs = 0;
    vesk::build_matrix_from_costs(matrix, costs, max_abs);
    settings.scoring = {matrix, -16, -4, 6};
    settings.max_abs_cost = max_abs;
    settings.rho = 135;
    settings.rho_delta = 142;
    vesk::parameter_record p;
    vesk::normalise_patterns(p);
    for (int i = 0; i < p.gp_motif_count; ++i)
      settings.seeds.push_back(vesk::compile_seed(p.gp_motif[i], vesk::seed_code_mask(false)));
    settings.min_span = p.gp_motif_min_span;
    vesk::initialise_deltashift(6, settings.delta_shift);
  }
};

// Ready for the next chunk, the alignments of the last one given back to the pool.
void prepare(vesk::feature& f, const std::vector<std::uint8_t>& chunk) {
  for (vesk::MA* m = f.ma_first; m;) {
    vesk::MA* next = m->next;
    vesk::release_ma(f.pools, m);
    m = next;
  }
  f.ma_first = f.ma_last = nullptr;
  f.threshold = 118;  // what a run on two 1.6 Mb genomes derives from the E-value limit
  f.dot_budget = 0;
  f.data = chunk.data();
  f.size = static_cast<int>(chunk.size());
}

// A 300 kb chunk and a diverged copy of it, made once.
const std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>& diverged_pair() {
  static const auto inputs = [] {
    std::mt19937 rng(404);
    std::vector<std::uint8_t> chunk(300000);
    for (auto& c : chunk) c = genome_letter(rng);
    std::vector<std::uint8_t> second = diverged(rng, chunk);
    return std::pair{chunk, second};
  }();
  return inputs;
}

// Scans and assembles the diverged pair with `f` once per iteration, counting the hits.
void scan_diverged_pair(benchmark::State& state, const vesk::search_settings& s, vesk::feature& f) {
  const auto& [chunk, second] = diverged_pair();
  const int size = static_cast<int>(second.size()), start = 0;
  vesk::initialise_aligment(4194304, f);
  vesk::CreateCountMA(f);
  std::int64_t hits = 0;
  for (auto _ : state) {
    prepare(f, chunk);
    const std::int64_t before = f.single_hits;
    vesk::Assemble(s, chunk.data(), f.size, {second.data(), size, 1, &size, &start, nullptr}, f);
    hits += f.single_hits - before;
  }
  state.counters["hits"] = benchmark::Counter(static_cast<double>(hits), benchmark::Counter::kIsRate);
}

// Argument: 1 with the scan's shortcuts (pre-test, hand-offs left out), 0 without.
void BM_ScanAndAssemble(benchmark::State& state) {
  static const search_setup setup;
  vesk::search_settings s = setup.settings;
  s.scan_shortcuts = state.range(0) != 0;
  vesk::feature f;
  scan_diverged_pair(state, s, f);
}

// Arguments: the enumerator threads that look the hits up ahead of the scan, and the band
// threads that do its neighbour search (none: the scan does it). Wall time per scan of the
// same pair as above, with the hits handled per second of it.
void BM_ScanThreads(benchmark::State& state) {
  static const search_setup setup;
  vesk::feature f;
  for (int i = 0; i < state.range(0); ++i) f.enumerators.push_back(std::make_unique<vesk::task_thread>());
  f.enumerators_in_use = static_cast<int>(state.range(0));
  for (int i = 0; i < state.range(1); ++i) f.band_threads.push_back(std::make_unique<vesk::task_thread>());
  f.bands_in_use = static_cast<int>(state.range(1));
  scan_diverged_pair(state, setup.settings, f);
}

// A random 1 Mb second sequence, diverged copies of `chunks` pieces of it, and its index.
struct pieces_and_second {
  std::vector<std::vector<std::uint8_t>> firsts;
  std::vector<std::uint8_t> second;
  int size = 0, start = 0;
  vesk::second_index index;

  pieces_and_second(const vesk::search_settings& s, unsigned seed, int chunks, int chunk_letters) {
    std::mt19937 rng(seed);
    second.resize(1000000);
    for (auto& c : second) c = genome_letter(rng);
    for (int k = 0; k < chunks; ++k) {
      const int from = static_cast<int>(rng() % (second.size() - chunk_letters));
      std::vector<std::uint8_t> piece(second.begin() + from, second.begin() + from + chunk_letters);
      firsts.push_back(diverged(rng, piece));
    }
    size = static_cast<int>(second.size());
    index = vesk::index_second_sequence(s, view());
  }
  vesk::sequence_view view() const { return {second.data(), size, 1, &size, &start, nullptr}; }
};

// Argument: 1 listing each chunk's hits through the index of the second sequence, 0 visiting
// every window of it for each chunk.
void BM_SmallChunks(benchmark::State& state) {
  static const search_setup setup;
  constexpr int chunks = 200, chunk_letters = 1000;
  const vesk::search_settings& s = setup.settings;
  static const pieces_and_second inputs(s, 505, chunks, chunk_letters);
  const vesk::sequence_view view = inputs.view();
  vesk::feature f;
  vesk::initialise_aligment(4194304, f);
  vesk::CreateCountMA(f);
  for (auto _ : state) {
    for (const std::vector<std::uint8_t>& chunk : inputs.firsts) {
      prepare(f, chunk);
      vesk::Assemble(s, chunk.data(), f.size, view, f, state.range(0) ? &inputs.index : nullptr);
    }
  }
  state.counters["chunks"] = benchmark::Counter(chunks, benchmark::Counter::kIsIterationInvariantRate);
}

// Arguments: the hits listed at a time (0: all of them at once; 16384 is the default of many
// threads) and the hits listed per reading of the keys (0: one slice; 2^19 is the default of
// one thread). Chunks of 60 kb against a 1 Mb second sequence through its index, each with
// about half a million hits; with the hits scanned per second.
void BM_ListedSlices(benchmark::State& state) {
  static const search_setup setup;
  constexpr int chunks = 4, chunk_letters = 60000;
  static const pieces_and_second inputs(setup.settings, 606, chunks, chunk_letters);
  vesk::search_settings s = setup.settings;
  s.listed_slices = {state.range(0) > 0 ? static_cast<int>(state.range(0)) : 1 << 30, static_cast<int>(state.range(1))};
  const vesk::sequence_view view = inputs.view();
  vesk::feature f;
  vesk::initialise_aligment(4194304, f);
  vesk::CreateCountMA(f);
  long long hits = 0;
  for (auto _ : state) {
    for (const std::vector<std::uint8_t>& chunk : inputs.firsts) {
      prepare(f, chunk);
      const long long before = f.single_hits;
      vesk::Assemble(s, chunk.data(), f.size, view, f, &inputs.index);
      hits += f.single_hits - before;
    }
  }
  state.counters["hits"] = benchmark::Counter(static_cast<double>(hits), benchmark::Counter::kIsRate);
}

// The index of a whole second sequence for one default pattern, per letter.
void BM_IndexSequenceWindows(benchmark::State& state) {
  static const search_setup setup;
  static const std::vector<std::uint8_t> sequence = [] {
    std::mt19937 rng(606);
    std::vector<std::uint8_t> s(5000000);
    for (auto& c : s) c = genome_letter(rng);
    return s;
  }();
  const int size = static_cast<int>(sequence.size()), start = 0;
  const vesk::sequence_view view{sequence.data(), size, 1, &size, &start, nullptr};
  for (auto _ : state) {
    vesk::key_list index = vesk::index_sequence_windows(view, setup.settings.seeds[0]);
    benchmark::DoNotOptimize(index.listcompress.data());
  }
  state.counters["bases"] = benchmark::Counter(size, benchmark::Counter::kIsIterationInvariantRate);
}

// A task handed to a worker's thread and waited for: the fixed cost of every chunk and
// strand, and of every hand-off of closed chains.
void BM_TaskHandOver(benchmark::State& state) {
  vesk::task_thread thread;
  int runs = 0;
  for (auto _ : state) {
    thread.run([&runs] { ++runs; });
    thread.wait();
  }
  benchmark::DoNotOptimize(runs);
  state.counters["tasks"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

// Chains of one to three tuples, one per head; returns the records made.
std::int64_t make_chains(vesk::record_pools& pools, std::vector<vesk::tuple*>& heads) {
  std::int64_t records = 0;
  for (int c = 0; c < static_cast<int>(heads.size()); ++c) {
    vesk::tuple* head = vesk::CreateTuple(pools, c, 0, 12);
    vesk::tuple* last = head;
    for (int k = 1; k < 1 + c % 3; ++k) {
      last->next = vesk::CreateTuple(pools, c + k, 0, 12);
      last = last->next;
    }
    heads[static_cast<std::size_t>(c)] = head;
    records += 1 + c % 3;
  }
  return records;
}

// The life of the scan's records between two hand-offs: chains of one to three tuples made,
// released by the assembly in chain order, and recycled at the hand-off, the next period
// taking the records back. Per record made.
void BM_RecordCycle(benchmark::State& state) {
  vesk::feature f;
  std::vector<vesk::tuple*> heads(32768);
  std::int64_t records = 0;
  for (auto _ : state) {
    records += make_chains(f.pools, heads);
    for (vesk::tuple* head : heads) vesk::release_tuples(f.pools, head);
    f.pools.recycle();
  }
  state.counters["records"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}

// The same cycle as a scan and its assembly helper run it: the scan's thread makes the
// chains, a helper on another processor writes and releases them into its own pool, and the
// scan adopts and recycles them, so that each record the scan takes again was last written
// elsewhere. Records per second of wall time.
void BM_RecordCycleAcrossThreads(benchmark::State& state) {
  vesk::feature f;
  vesk::record_pools helper_pools;
  vesk::task_thread helper;
  std::vector<vesk::tuple*> heads(32768);
  std::int64_t records = 0;
  for (auto _ : state) {
    records += make_chains(f.pools, heads);
    helper.run([&heads, &helper_pools] {
      for (vesk::tuple* head : heads) {
        for (vesk::tuple* t = head; t; t = t->next) t->size = 0;  // as the assembly trims runs
        vesk::release_tuples(helper_pools, head);
      }
    });
    helper.wait();
    f.pools.tuples.adopt_retired(helper_pools.tuples);
    f.pools.recycle();
  }
  state.counters["records"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ScanAndAssemble)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanThreads)->Args({0, 0})->Args({1, 0})->Args({2, 0})->Args({1, 1})->Args({1, 2})->Args({1, 3})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordCycle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordCycleAcrossThreads)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallChunks)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListedSlices)
    ->Args({0, 0})
    ->Args({65536, 0})
    ->Args({16384, 0})
    ->Args({4096, 1 << 16})
    ->Args({4096, 1 << 19})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexSequenceWindows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TaskHandOver);

}  // namespace
