// The binary radix sort of MA lists (per record), alone and by chunk groups, and the merge of
// a chunk list into the result list.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/records.h"
#include "post/sort_merge.h"

namespace {

// Records with seeded scores spread over the score range of real runs, `chunks` second-file
// chunks in runs of similar length.
std::vector<vesk::MA> make_records(std::size_t n, int chunks, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<vesk::MA> records(n);
  for (std::size_t i = 0; i < n; ++i) {
    records[i] = vesk::MA{};
    records[i].score = static_cast<int>(rng() % 1000000);
    records[i].chunk = static_cast<int>(i * static_cast<std::size_t>(chunks) / n);
  }
  return records;
}

vesk::ma_range link(std::vector<vesk::MA>& records) {
  for (std::size_t i = 0; i + 1 < records.size(); ++i) records[i].next = &records[i + 1];
  records.back().next = nullptr;
  return {&records.front(), &records.back()};
}

// The order of -s <code>; no criterion used here reads the chunk tables.
vesk::sort_settings order_of(int code) {
  vesk::sort_settings s;
  s.mode = code / 10;
  s.criterion = vesk::gv_sort_criteria[code % 10];
  s.chunk_key = vesk::gv_chunk_keys[code / 10];
  return s;
}

void BM_radix_sort_by_score(benchmark::State& state) {
  const vesk::sort_settings order = order_of(0);
  auto n = static_cast<std::size_t>(state.range(0));
  std::vector<vesk::MA> records = make_records(n, 1, 17);
  for (auto _ : state) {
    state.PauseTiming();
    vesk::ma_range list = link(records);
    state.ResumeTiming();
    vesk::ma_range sorted = vesk::radix_sort_MA(order, list.head, list.tail, 1 << 30, false);
    benchmark::DoNotOptimize(sorted.head);
  }
  state.counters["records"] = benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_radix_sort_by_score)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20);

void BM_radix_sort_chunk_groups(benchmark::State& state) {
  const vesk::sort_settings order = order_of(70);
  auto n = static_cast<std::size_t>(state.range(0));
  std::vector<vesk::MA> records = make_records(n, 1000, 23);
  for (auto _ : state) {
    state.PauseTiming();
    vesk::ma_range list = link(records);
    state.ResumeTiming();
    vesk::ma_range sorted = vesk::radix_sort_MA(order, list.head, list.tail, 1 << 30, true);
    benchmark::DoNotOptimize(sorted.head);
  }
  state.counters["records"] = benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_radix_sort_chunk_groups)->Arg(1 << 16)->Arg(1 << 20);

void BM_merge_into_result_list(benchmark::State& state) {
  const vesk::sort_settings order = order_of(20);  // by chunk, then score: the merge walks both lists
  auto n = static_cast<std::size_t>(state.range(0));
  // Both lists as the chunk loop leaves them: chunks ascending, scores descending inside.
  auto ordered = [n](unsigned seed) {
    std::vector<vesk::MA> records = make_records(n, 100, seed);
    for (std::size_t i = 0; i < n; ++i) records[i].score = static_cast<int>(n - i) * 7 + static_cast<int>(seed);
    return records;
  };
  std::vector<vesk::MA> result = ordered(5), chunk_list = ordered(6);
  for (auto _ : state) {
    state.PauseTiming();
    vesk::ma_range g = link(result), c = link(chunk_list);
    state.ResumeTiming();
    vesk::MergeSort_MALists(order, g.head, g.tail, c.head, c.tail);
    benchmark::DoNotOptimize(g.tail);
  }
  state.counters["records"] = benchmark::Counter(2.0 * static_cast<double>(n) * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_merge_into_result_list)->Arg(1 << 16);

}  // namespace
