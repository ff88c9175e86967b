#include "driver/workers.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <system_error>
#include <vector>

#include "core/feature.h"
#include "core/messages.h"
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

// What the main thread knows of the running workers, for --progress: each worker's stage, and
// how many still run, with the signal of each one's end.
struct worker_watch {
  std::mutex mutex;
  std::condition_variable ended;
  int running = 0;
  std::atomic<strand_stage> stage[2] = {strand_stage::idle, strand_stage::idle};
  std::atomic<int> chunk[2] = {0, 0};  // the chunk each strand searches
};
worker_watch watch;

void set_stage(const feature& f, strand_stage stage) {
  if (gp.gp_progress) watch.stage[f.reverse ? 1 : 0].store(stage);
}

// The strand's batch is done: the main thread's wait may end.
void strand_done(const feature& f) {
  if (!gp.gp_progress) return;
  {
    std::lock_guard<std::mutex> lock(watch.mutex);
    set_stage(f, strand_stage::done);
    --watch.running;
  }
  watch.ended.notify_all();
}

int terminal_columns() {
  if (!::isatty(STDERR_FILENO)) return 0;
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// The progress of the whole search while the workers of one chunk run.
struct search_progress {
  progress_printer printer{gp.gp_progress ? terminal_columns() : 0};
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  int first_chunk = gv.gv_chunk_next;
  int chunk_count = gv.gv_chunk_end - gv.gv_chunk_next;
  double letters = 0;       // of every scheduled chunk
  double letters_done = 0;  // of the chunks already searched

  search_progress() {
    for (int k = gv.gv_chunk_next; k < gv.gv_chunk_end; ++k) letters += gv.gv_chunksize1[k];
  }
  double elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  void show(int chunk, const feature& forward, const feature& reverse) {
    progress_snapshot s;
    s.chunk = chunk - first_chunk;
    s.chunk_count = chunk_count;
    s.chunk_name = &gv.gv_chunkname1[chunk];
    const feature* workers[2] = {&forward, &reverse};
    double share = 0;
    int searched = 0;
    for (int k = 0; k < 2; ++k) {
      s.strands[k].stage = watch.stage[k].load();
      s.strands[k].scan_fraction = workers[k]->scan_fraction.load(std::memory_order_relaxed);
      if (s.strands[k].stage == strand_stage::idle) continue;
      ++searched;
      share += s.strands[k].stage == strand_stage::scanning ? s.strands[k].scan_fraction : 1.0;
    }
    const double chunk_letters = gv.gv_chunksize1[chunk];
    if (letters > 0) s.search_fraction = (letters_done + chunk_letters * share / std::max(searched, 1)) / letters;
    s.elapsed_seconds = elapsed();
    printer.update(s);
  }
  // The chunk the strands have reached: the slower one's.
  int current_chunk(int begin) const {
    int chunk = -1;
    for (int k = 0; k < 2; ++k)
      if (watch.stage[k].load() != strand_stage::idle) {
        const int c = watch.chunk[k].load();
        chunk = chunk < 0 ? c : std::min(chunk, c);
      }
    return std::max(chunk, begin);
  }
  // Waits for the workers of the batch of chunks begin to end, showing the line meanwhile.
  void wait_for_workers(int begin, int end, const feature& forward, const feature& reverse) {
    show(current_chunk(begin), forward, reverse);
    std::unique_lock<std::mutex> lock(watch.mutex);
    while (watch.running > 0) {
      watch.ended.wait_for(lock, std::chrono::milliseconds(100));
      lock.unlock();
      show(current_chunk(begin), forward, reverse);
      lock.lock();
    }
    for (int k = begin; k < end; ++k) letters_done += gv.gv_chunksize1[k];
  }
};

// Consecutive small chunks go to the strand workers together, so that the hand-over of a
// task and the wait for it, a few context switches each, are paid once per batch and not once
// per record of a file of many records. A strand still searches its chunks one after another
// in schedule order, with the state it would have had (its counters, its threshold, its
// score counts), and the main thread still merges each chunk's strand lists in order: the
// result is the same as chunk by chunk.
constexpr int batch_chunks = 1024;
constexpr long long batch_letters = 1 << 20;

// One chunk of a batch: what prepare needs, the -O raises of each strand's scan, and the
// strand lists it left.
struct batch_entry {
  int chunk;
  int threshold;
  std::vector<int> raised[2];
  int strands_scanned = 0;  // guarded by the batch's mutex
  MA* forward_first = nullptr;
  MA* forward_last = nullptr;
  MA* reverse_first = nullptr;
  MA* reverse_last = nullptr;
};

struct chunk_batch {
  std::vector<batch_entry> entries;
  std::mutex scanned;  // the strands meet after each scan
};

// The end of the batch that starts at `begin`: at least one chunk.
int batch_end(int begin, int end) {
  int k = begin + 1;
  long long letters = gv.gv_chunksize1[begin];
  while (k < end && k - begin < batch_chunks && letters + gv.gv_chunksize1[k] <= batch_letters) {
    letters += gv.gv_chunksize1[k];
    ++k;
  }
  return k;
}

// The strand that finishes the chunk's scan second (or the only one) reports the -O raises of
// both, before either writes a progress step of its post-processing.
void scanned(chunk_batch& batch, batch_entry& e, feature& f) {
  std::lock_guard<std::mutex> lock(batch.scanned);
  e.raised[f.reverse] = std::move(f.raised_thresholds);
  f.raised_thresholds.clear();
  if (++e.strands_scanned == (gp.gp_reverse == 2 ? 2 : 1)) report_raised_thresholds(e.raised[0], e.raised[1]);
}

void start_strand(const run_settings& s, feature& f, const std::uint8_t* data, int reverse, chunk_batch& batch) {
  f.worker_thread.run([&s, &f, data, reverse, &batch] {
    for (batch_entry& e : batch.entries) {
      if (gp.gp_progress) watch.chunk[reverse].store(e.chunk);
      set_stage(f, strand_stage::scanning);
      prepare(f, data + gv.gv_chunkstart1[e.chunk], gv.gv_chunksize1[e.chunk], reverse, e.threshold, e.chunk);
      search_chunk(s, f);
      scanned(batch, e, f);
      post_process_chunk(s, f);
      (reverse ? e.reverse_first : e.forward_first) = f.ma_first;
      (reverse ? e.reverse_last : e.forward_last) = f.ma_last;
    }
    strand_done(f);
  });
}

}  // namespace

void search_chunk(const run_settings& s, feature& f) {
  if (!s.self_scans) {
    Assemble(s.search, f.data, f.size, s.second, f, s.second_windows.get());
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
  feature& forward = *gv.gv_feature[0];
  feature& reverse = *gv.gv_feature[1];
  search_progress progress;
  chunk_batch batch;
  while (gv.gv_chunk_next < gv.gv_chunk_end) {
    const int begin = gv.gv_chunk_next;
    const int end = batch_end(begin, gv.gv_chunk_end);
    gv.gv_chunk_next = end;
    batch.entries.clear();
    for (int k = begin; k < end; ++k) {
      // No window to index: skipped, with the warning given before the search.
      if (gv.gv_chunksize1[k] < s.search.min_span) continue;
      double m = gp.gp_select_chunk ? gv.gv_chunksize1[k] : gv.gv_size1;
      batch.entries.push_back({k, threshold_score(gp.gp_K, gp.gp_lambda, m, gv.gv_size2, gp.gp_evalue), {}});
    }
    if (batch.entries.empty()) continue;

    if (gp.gp_progress) {
      std::lock_guard<std::mutex> lock(watch.mutex);
      watch.running = (gp.gp_reverse != 1) + (gp.gp_reverse != 0);
      watch.chunk[0] = watch.chunk[1] = batch.entries.front().chunk;
      watch.stage[0] = gp.gp_reverse != 1 ? strand_stage::scanning : strand_stage::idle;
      watch.stage[1] = gp.gp_reverse != 0 ? strand_stage::scanning : strand_stage::idle;
    }

    if (gp.gp_reverse != 1) start_strand(s, forward, gv.gv_data1, 0, batch);
    if (gp.gp_reverse != 0) start_strand(s, reverse, gv.gv_data_rev, 1, batch);
    if (gp.gp_progress) progress.wait_for_workers(begin, end, forward, reverse);
    if (gp.gp_reverse != 1) forward.worker_thread.wait();
    if (gp.gp_reverse != 0) reverse.worker_thread.wait();

    for (const batch_entry& e : batch.entries) {
      forward.ma_first = e.forward_first;
      forward.ma_last = e.forward_last;
      reverse.ma_first = e.reverse_first;
      reverse.ma_last = e.reverse_last;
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
  // The last charges may have skipped the clock: what they left goes to post-processing.
  if (gp.gp_reverse != 1) charge_time(forward, forward.time_postproc, true);
  if (gp.gp_reverse != 0) charge_time(reverse, reverse.time_postproc, true);
  if (gp.gp_progress) progress.printer.finish(progress.chunk_count, progress.elapsed());
}

}  // namespace vesk
