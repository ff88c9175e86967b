#include "driver/workers.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/feature.h"
#include "core/messages.h"
#include "core/records.h"
#include "driver/globals.h"
#include "driver/progress.h"
#include "input/transforms.h"
#include "post/filter.h"
#include "post/regroup.h"
#include "post/sort_merge.h"
#include "seeds/assembly.h"
#include "seeds/scan.h"
#include "stats/karlin.h"

namespace vesk {

namespace {

// The dots and the step messages are the default progress display; --quiet drops them and
// --progress shows its own line instead.
bool default_progress() { return gp.gp_quiet == 0 && gp.gp_progress == 0; }

// One progress step: the worker that brings the step's counter up to the number of strands
// writes the step's message, so that with two strands it appears once, after both.
void progress_step(int step, const char* message) {
  if (gp.gp_select_chunk == 0 || !default_progress()) return;
  std::lock_guard<std::mutex> lock(gv.gv_mutex[step]);
  ++gv.gv_progress[step];
  if (gv.gv_progress[step] >= gp.gp_reverse) {
    write_error_text(message);
    std::fflush(nullptr);
  }
}

void prepare(feature& f, const std::uint8_t* data, int size, int reverse, int threshold, int chunk) {
  f.data = data;
  f.size = size;
  f.reverse = reverse;
  f.threshold.store(threshold);
  f.query_chunk = chunk;
  f.dots = 0;
  f.dot_budget = default_progress() ? chunk_dot_budget(gp.gp_select_chunk, gp.gp_reverse, gv.gv_dots, chunk) : 0;
  f.scan_fraction.store(0.0f);
  f.diag_offset = 0;
  f.ma_first = nullptr;
  f.ma_last = nullptr;
  f.pos = 0;
  f.chunk = 0;
}

// The chunk loop hands out its work as units, one chunk on one strand, in batches of
// consecutive chunks; runners (each a feature of its own, with its thread and its inner
// assembly thread) take the units of a batch in schedule order, forward strand first, each
// as soon as it is free. A unit starts from nothing the earlier units left: its counters, its
// candidate counts of the -O limit and its threshold raises are its own, kept beside its
// alignments, and the main thread takes them in schedule order after the batch, as one
// worker per strand going through the chunks one after another would have made them. That
// holds the output to the serial run's, whatever ran where and when:
// - the counters of the report are sums, added per strand in schedule order;
// - a chunk's threshold starts from its own value on every chunk, but the -O limit counts the
//   candidates of all earlier chunks of the strand. A unit that met a score length which
//   could still raise its threshold, and whose count the earlier chunks had already started,
//   is trusted only when the two counts together stay within the limit (then neither run
//   raised anything for that length). Any other unit is searched again, on the main thread,
//   from the counts of the earlier chunks, and its first result given back. Where -O binds,
//   this makes the chunks after the first raise serial again: that is the price of their
//   dependence on every earlier chunk;
// - the -O warnings of a chunk are written when the chunk is merged, in schedule order. With
//   one selected chunk (-S) they are written, as before, once both strands have scanned it,
//   between the progress steps.
// With one thread the units run one after another on the main thread, each from the counts
// its strand has reached, as the serial run does.
constexpr int batch_chunks = 1024;
constexpr long long batch_letters = 1 << 20;

// The counters of a feature that the report sums per strand.
constexpr std::int64_t feature::*summed_fields[] = {
    &feature::keys_removed,   &feature::single_hits,  &feature::single_hit_tests, &feature::single_hit_exts,
    &feature::align_tested,   &feature::chains_built, &feature::align_detected,   &feature::grouping_tests,
    &feature::align_postpros, &feature::align_linked, &feature::time_preproc,     &feature::time_chain,
    &feature::time_align,     &feature::time_postproc};
constexpr std::size_t summed_count = std::size(summed_fields);

// What one strand of one chunk left.
struct strand_result {
  MA* first = nullptr;
  MA* last = nullptr;
  std::vector<int> raised;  // the -O raises, in order
  std::vector<int> counts;  // candidates by score length
  std::array<std::int64_t, summed_count> sums{};
  bool from_prior = false;  // counts include the earlier chunks' (searched again)
  feature* made_by = nullptr;
};

struct batch_entry {
  int chunk;
  int threshold;
  strand_result strand[2];
  int strands_scanned = 0;  // guarded by the batch's mutex
};

struct chunk_batch {
  std::vector<batch_entry> entries;
  std::mutex scanned;  // the strands meet after each scan
  std::atomic<int> next_unit{0};
  std::atomic<int> units_done{0};  // for --progress
};

// What the main thread shows of the runners, for --progress: the chunk of the unit started
// last, and on each strand the runner of its unit started last with that unit's stage.
struct worker_watch {
  std::atomic<int> chunk{0};
  std::atomic<strand_stage> stage[2] = {strand_stage::idle, strand_stage::idle};
  std::atomic<const feature*> runner[2] = {nullptr, nullptr};
  std::atomic<long long> letters_done{0};  // of the units finished, both strands counted
};
worker_watch watch;

void set_stage(const feature& f, strand_stage stage) {
  if (gp.gp_progress) watch.stage[f.reverse ? 1 : 0].store(stage);
}

int terminal_columns() {
  if (!::isatty(STDERR_FILENO)) return 0;
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

int strand_count();

// The progress of the whole search while the runners work.
struct search_progress {
  progress_printer printer{gp.gp_progress ? terminal_columns() : 0};
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  int first_chunk = gv.gv_chunk_next;
  int chunk_count = gv.gv_chunk_end - gv.gv_chunk_next;
  double letters = 0;  // of every scheduled chunk, once per strand searched

  search_progress() {
    for (int k = gv.gv_chunk_next; k < gv.gv_chunk_end; ++k) letters += gv.gv_chunksize1[k];
    letters *= strand_count();
  }
  double elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  void show() {
    progress_snapshot s;
    const int chunk = std::max(watch.chunk.load(), first_chunk);
    s.chunk = chunk - first_chunk;
    s.chunk_count = chunk_count;
    s.chunk_name = &gv.gv_chunkname1[chunk];
    for (int k = 0; k < 2; ++k) {
      s.strands[k].stage = watch.stage[k].load();
      const feature* f = watch.runner[k].load();
      if (f) s.strands[k].scan_fraction = f->scan_fraction.load(std::memory_order_relaxed);
    }
    if (letters > 0) s.search_fraction = static_cast<double>(watch.letters_done.load()) / letters;
    s.elapsed_seconds = elapsed();
    printer.update(s);
  }
  // Shows the line until every unit of the batch is done.
  void watch_batch(const chunk_batch& batch, int units) {
    show();
    while (batch.units_done.load() < units) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      show();
    }
  }
};

// The end of the batch that starts at `begin`: at least one chunk. Sized so that each of up to
// `runners` runners gets a share of the letters.
int batch_end(int begin, int end, int runners) {
  int k = begin + 1;
  long long letters = gv.gv_chunksize1[begin];
  while (k < end && k - begin < batch_chunks * runners &&
         letters + gv.gv_chunksize1[k] <= batch_letters * runners) {
    letters += gv.gv_chunksize1[k];
    ++k;
  }
  return k;
}

// Keeps the -O raises of a strand's scan. With one selected chunk the strand that finishes its
// scan second (or the only one) reports those of both, before either writes a progress step
// of its post-processing.
void scanned(chunk_batch& batch, batch_entry& e, feature& f) {
  std::lock_guard<std::mutex> lock(batch.scanned);
  e.strand[f.reverse].raised = f.raised_thresholds;
  if (++e.strands_scanned == (gp.gp_reverse == 2 ? 2 : 1) && gp.gp_select_chunk != 0)
    report_raised_thresholds(e.strand[0].raised, e.strand[1].raised);
}

int strand_count() { return gp.gp_reverse == 2 ? 2 : 1; }
int strand_of_unit(int u) { return gp.gp_reverse == 2 ? u % 2 : gp.gp_reverse; }

// One unit on the calling thread, on feature f. `prior` holds the candidate counts of the
// strand's earlier chunks, or is null for a unit that starts from none. A unit searched again
// prints no dots: its first search printed them.
void run_unit(const run_settings& s, feature& f, chunk_batch& batch, batch_entry& e, int reverse,
              const std::vector<int>* prior, bool again = false) {
  for (auto field : summed_fields) f.*field = 0;
  if (prior)
    f.MAcount = *prior;
  else
    std::fill(f.MAcount.begin(), f.MAcount.end(), 0);
  f.raised_thresholds.clear();
  start_clock(f);
  const std::uint8_t* data = reverse ? gv.gv_data_rev : gv.gv_data1;
  prepare(f, data + gv.gv_chunkstart1[e.chunk], gv.gv_chunksize1[e.chunk], reverse, e.threshold, e.chunk);
  if (gp.gp_progress) {
    watch.chunk.store(e.chunk);
    watch.runner[reverse].store(&f);
    set_stage(f, strand_stage::scanning);
  }
  if (again) f.dot_budget = 0;
  search_chunk(s, f);
  scanned(batch, e, f);
  post_process_chunk(s, f);
  charge_time(f, f.time_postproc, true);

  strand_result& r = e.strand[reverse];
  r.first = f.ma_first;
  r.last = f.ma_last;
  r.counts = f.MAcount;
  r.from_prior = prior != nullptr;
  r.made_by = &f;
  for (std::size_t i = 0; i < summed_count; ++i) r.sums[i] = f.*summed_fields[i];
  if (gp.gp_progress && !again) {
    set_stage(f, strand_stage::done);
    watch.letters_done += gv.gv_chunksize1[e.chunk];
    ++batch.units_done;
  }
}

// Runners: created on first use, kept for the run (like every feature, never released).
std::vector<feature*> runners;

feature& runner(int i) {
  while (static_cast<int>(runners.size()) <= i) {
    feature* f = nullptr;
    InitFeature(f);
    runners.push_back(f);
  }
  return *runners[static_cast<std::size_t>(i)];
}

// How a batch spends the threads: `runners` runners, each with its inner assembly thread or
// assembling its closed chains itself, `assemblers` threads for the closed chains of a
// hand-off (the inner thread and its helpers), `enumerators` threads that look up the seed
// hits of a long scan ahead of it and `bands` threads that share its neighbour search.
struct thread_plan {
  int runners;
  bool inner;
  int assemblers;
  int enumerators;
  int bands;
};

// Past this many assemblers the scan sets the pace (on the bacterial pairs four keep up with
// it), and more threads would only add their processor time.
constexpr int most_assemblers = 4;

// One thread does everything with --threads 1. Two or three threads, or a batch with units
// enough to keep every thread busy, get a runner per thread, each assembling its own chains
// (the chains of small chunks give an inner thread little to do). Otherwise half as many
// runners, each with its inner thread beside its scan; with fewer units than that (one chunk,
// or the end of a schedule) the threads the idle runners leave go to the busy ones, shared
// equally: the first to an enumerator (the scan is the longest part of a long chunk), the
// second to an assembly helper, the third to a band thread that does the scan's neighbour
// search beside it, the next ones to helpers up to most_assemblers. Against the scan doing its
// own search beside enumerators and helpers, a band takes 0.7 to 0.8 of the wall time and 0.85
// to 0.9 of the processor time with 10 and 12 threads on the H. pylori and E. coli pairs; with
// 8 threads it would leave one assembler a strand, the pace on H. pylori (1.4 times the wall
// time). With eight or more to spare (one strand on that many threads) two bands share the
// search: with both strands on 15 threads that would take 0.9 of the wall time but 1.1 times
// the processor time, since each band reads every run. Where no band can serve (-c 1, a long
// reach), a runner with five threads or more to spare gets a second enumerator instead.
constexpr int one_band_from = 3, two_bands_from = 8;

thread_plan plan_batch(int threads, int units, bool bands_possible) {
  if (threads < 4 || units >= 2 * threads) return {std::min(threads, units), false, 1, 0, 0};
  const int runners = std::min(threads / 2, units);
  const int spare = threads / runners - 2;  // each runner's, beyond its scan and inner thread
  const bool bands = bands_possible && spare >= one_band_from;
  const int enumerators = std::min(spare, 1) + (spare > most_assemblers && !bands ? 1 : 0);
  const int band_threads = !bands ? 0 : spare >= two_bands_from ? 2 : 1;
  // The helpers take what the enumerators and bands leave: one thread more than the runner's
  // share would make two threads take turns on a processor, and waits on the other.
  const int assemblers = std::clamp(spare - enumerators - band_threads + 1, 1, most_assemblers);
  return {runners, true, assemblers, enumerators, band_threads};
}

// From this length a chunk's index (about 10 MB for its two strands) and its scans are worth
// the whole machine.
constexpr int long_chunk = 1 << 19;

// The end of the batch [begin, end) once its long chunks are searched alone, where one of them
// holds more than half the batch's letters and alone its strands would have bands and every
// assembly helper, which beside the other chunks they would not get. The batch waits for its
// slowest unit, and the other chunks' scans would hold their indexes at once and take the
// threads the long chunk's bands need: on the V. cholerae pair with 15 threads, the two
// chromosomes (3.0 and 1.05 Mb) one after the other take three quarters of the wall time of
// both at once, for the same processor time, and peak memory holds one chromosome's index
// instead of both (98 MiB instead of 140). Chunks of like lengths keep every thread busy
// together, and with fewer threads together stays faster (with 8 threads, alone with their
// bands but one assembler a strand: 1.4 times the wall time).
int cut_at_long_chunks(int begin, int end, int threads, bool bands_possible) {
  long long letters = 0, longest = 0;
  for (int k = begin; k < end; ++k) {
    letters += gv.gv_chunksize1[k];
    longest = std::max<long long>(longest, gv.gv_chunksize1[k]);
  }
  if (longest < long_chunk || 2 * longest <= letters) return end;
  const int units = (end - begin) * strand_count();
  const thread_plan alone = plan_batch(threads, strand_count(), bands_possible);
  if (plan_batch(threads, units, bands_possible).bands > 0 || alone.bands == 0 || alone.assemblers < most_assemblers)
    return end;
  if (gv.gv_chunksize1[begin] >= long_chunk) return begin + 1;
  for (int k = begin + 1; k < end; ++k)
    if (gv.gv_chunksize1[k] >= long_chunk) return k;
  return end;
}

void give_enumerators(feature& f, int enumerators) {
  f.enumerators_in_use = enumerators;
  while (static_cast<int>(f.enumerators.size()) < enumerators) f.enumerators.push_back(std::make_unique<task_thread>());
}

void give_bands(feature& f, int bands) {
  f.bands_in_use = bands;
  while (static_cast<int>(f.band_threads.size()) < f.bands_in_use) f.band_threads.push_back(std::make_unique<task_thread>());
}

void give_helpers(feature& f, int assemblers) {
  f.helpers_in_use = assemblers > 1 ? assemblers : 0;
  while (static_cast<int>(f.helpers.size()) < f.helpers_in_use) {
    feature* h = nullptr;
    InitFeature(h);
    f.helpers.push_back(h);
  }
}

void run_units(const run_settings& s, feature& f, chunk_batch& batch) {
  const int units = static_cast<int>(batch.entries.size()) * strand_count();
  for (int u = batch.next_unit.fetch_add(1); u < units; u = batch.next_unit.fetch_add(1)) {
    batch_entry& e = batch.entries[static_cast<std::size_t>(u / strand_count())];
    run_unit(s, f, batch, e, strand_of_unit(u), nullptr);
  }
}

// Whether a unit searched from no earlier counts made what it would have made from `prior`.
// A score length i raises nothing while the threshold is at least 2^i - 1, and the threshold
// of a chunk only grows from its start, so lengths up to the start count for nothing.
bool counts_agree(const std::vector<int>& prior, const std::vector<int>& own, int max_output, int threshold) {
  for (std::size_t i = 0; i < own.size(); ++i) {
    if ((1LL << i) - 1 <= threshold) continue;
    if (own[i] > 0 && prior[i] > 0 && static_cast<long long>(prior[i]) + own[i] > max_output) return false;
  }
  return true;
}

void release_list(feature& f, MA* first) {
  for (MA* ma = first; ma;) {
    MA* next = ma->next;
    release_ma(f.pools, ma);
    ma = next;
  }
}

// Takes one strand of a chunk into the strand's totals: its counts (after searching it again
// when they cannot be trusted) and its counters.
void take_strand(const run_settings& s, chunk_batch& batch, batch_entry& e, int reverse) {
  feature& total = *gv.gv_feature[reverse];
  strand_result& r = e.strand[reverse];
  if (!r.from_prior && !counts_agree(total.MAcount, r.counts, gp.gp_max_output, e.threshold)) {
    release_list(*r.made_by, r.first);
    run_unit(s, runner(0), batch, e, reverse, &total.MAcount, true);
  }
  if (r.from_prior) {
    total.MAcount = r.counts;
  } else {
    for (std::size_t i = 0; i < r.counts.size(); ++i) total.MAcount[i] += r.counts[i];
  }
  for (std::size_t i = 0; i < summed_count; ++i) total.*summed_fields[i] += r.sums[i];
}

}  // namespace

void search_chunk(const run_settings& s, feature& f) {
  if (!s.self_scans) {
    const int own_chunk = s.one_file ? f.query_chunk : -1;
    Assemble(s.search, f.data, f.size, s.second, f, s.second_windows.get(), own_chunk);
  } else if (f.reverse) {
    AssembleSelfReverse(s.search, f.data, s.first.chunk(f.query_chunk), f.size, f);
  } else {
    AssembleSelf(s.search, f.data, f.size, f);
  }
}

void post_process_chunk(const run_settings& s, feature& f) {
  set_stage(f, strand_stage::post_processing);
  progress_step(0, "\n\n grouping   ....  ");
  if (f.ma_first) regroup(s.regroup, f);
  progress_step(1, "finished\n");
  progress_step(2, " filtering   ...  ");
  if (f.ma_first) filter_list(s.filter, f);
  progress_step(3, "finished\n");
  progress_step(4, " sorting   .....  ");
  if (f.ma_first) sort_worker_list(s.sort, f);
  progress_step(5, "finished\n");

  charge_time(f, f.time_postproc);
}

void chunk_loop(const run_settings& s) {
  const int threads = gp.gp_threads;
  search_progress progress;
  chunk_batch batch;
  while (gv.gv_chunk_next < gv.gv_chunk_end) {
    const int begin = gv.gv_chunk_next;
    // The bands share the neighbour search of the pairs of seed hits (-c 2) only.
    const bool bands_possible = s.search.hit_criterion == 2;
    const int end = cut_at_long_chunks(begin, batch_end(begin, gv.gv_chunk_end, threads), threads, bands_possible);
    gv.gv_chunk_next = end;
    batch.entries.clear();
    for (int k = begin; k < end; ++k) {
      // No window to index: skipped, with the warning given before the search.
      if (gv.gv_chunksize1[k] < s.search.min_span) continue;
      double m = gp.gp_select_chunk ? gv.gv_chunksize1[k] : gv.gv_size1;
      batch.entries.push_back({k, threshold_score(gp.gp_K, gp.gp_lambda, m, gv.gv_size2, gp.gp_evalue), {}});
    }
    if (batch.entries.empty()) continue;
    batch.next_unit = 0;
    batch.units_done = 0;

    const int units = static_cast<int>(batch.entries.size()) * strand_count();
    const thread_plan plan = plan_batch(threads, units, bands_possible);
    for (int i = 0; i < plan.runners; ++i) {
      runner(i).inner_thread = plan.inner;
      give_helpers(runner(i), plan.assemblers);
      give_enumerators(runner(i), plan.enumerators);
      give_bands(runner(i), plan.bands);
    }
    if (threads == 1) {
      feature& f = runner(0);
      auto walk_units = [&s, &f, &batch, units] {
        for (int u = 0; u < units; ++u) {
          batch_entry& e = batch.entries[static_cast<std::size_t>(u / strand_count())];
          const int reverse = strand_of_unit(u);
          run_unit(s, f, batch, e, reverse, &gv.gv_feature[reverse]->MAcount);
          gv.gv_feature[reverse]->MAcount = e.strand[reverse].counts;
        }
      };
      // With --progress the units go to the runner's thread, so that this one can draw the
      // line meanwhile; still one thread searches.
      if (gp.gp_progress) {
        f.worker_thread.run(walk_units);
        progress.watch_batch(batch, units);
        f.worker_thread.wait();
      } else {
        walk_units();
      }
    } else {
      for (int i = 0; i < plan.runners; ++i) {
        feature& f = runner(i);
        f.worker_thread.run([&s, &f, &batch] { run_units(s, f, batch); });
      }
      if (gp.gp_progress) progress.watch_batch(batch, units);
      for (int i = 0; i < plan.runners; ++i) runner(i).worker_thread.wait();
    }

    feature& forward = *gv.gv_feature[0];
    feature& reverse = *gv.gv_feature[1];
    for (batch_entry& e : batch.entries) {
      if (gp.gp_reverse != 1) take_strand(s, batch, e, 0);
      if (gp.gp_reverse != 0) take_strand(s, batch, e, 1);
      if (gp.gp_select_chunk == 0) report_raised_thresholds(e.strand[0].raised, e.strand[1].raised);
      forward.ma_first = e.strand[0].first;
      forward.ma_last = e.strand[0].last;
      reverse.ma_first = e.strand[1].first;
      reverse.ma_last = e.strand[1].last;
      ma_range chunk_list = merge_strands(s.sort, forward, reverse);
      if (gp.gp_sort_mode >= 5)
        chunk_list = radix_sort_MA(s.sort, chunk_list.head, chunk_list.tail, 1 << 30, true);
      // A shard keeps each chunk's list whole, in chunk order, so that the merge of the shards
      // can replay this very merge for every chunk of the file.
      if (gp.gp_shard_output)
        append_list(gv.gv_result_head, gv.gv_result_tail, chunk_list);
      else
        MergeSort_MALists(s.sort, gv.gv_result_head, gv.gv_result_tail, chunk_list.head, chunk_list.tail);
    }
  }
  if (gp.gp_progress) progress.printer.finish(progress.chunk_count, progress.elapsed());
}

}  // namespace vesk
