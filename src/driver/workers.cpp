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

#include "core/feature.h"
#include "core/messages.h"
#include "driver/globals.h"
#include "driver/progress.h"
#include "input/transforms.h"
#include "post/filter.h"
#include "post/regroup.h"
#include "post/sort_merge.h"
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
  // Waits for the chunk's workers, showing the line meanwhile.
  void wait_for_workers(int chunk, const feature& forward, const feature& reverse) {
    show(chunk, forward, reverse);
    std::unique_lock<std::mutex> lock(watch.mutex);
    while (watch.running > 0) {
      watch.ended.wait_for(lock, std::chrono::milliseconds(100));
      lock.unlock();
      show(chunk, forward, reverse);
      lock.lock();
    }
    letters_done += gv.gv_chunksize1[chunk];
  }
};

void start_worker(const run_settings& s, feature& f) {
  try {
    f.worker_thread = std::thread([&s, &f] { worker(s, f); });
  } catch (const std::system_error&) {
    thread_creation_failure();
  }
}

}  // namespace

void worker(const run_settings& s, feature& f) {
  if (!s.self_scans) {
    Assemble(s.search, f.data, f.size, s.second, f);
  } else if (f.reverse) {
    AssembleSelfReverse(s.search, f.data, s.first.chunk(f.query_chunk), f.size, f);
  } else {
    AssembleSelf(s.search, f.data, f.size, f);
  }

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

  std::int64_t now = static_cast<std::int64_t>(std::clock());
  f.time_postproc += now - f.clock_mark;
  f.clock_mark = now;
  if (gp.gp_progress) {
    {
      std::lock_guard<std::mutex> lock(watch.mutex);
      set_stage(f, strand_stage::done);
      --watch.running;
    }
    watch.ended.notify_all();
  }
}

void chunk_loop(const run_settings& s, const input_verdict& verdict) {
  feature& forward = *gv.gv_feature[0];
  feature& reverse = *gv.gv_feature[1];
  search_progress progress;
  while (gv.gv_chunk_next < gv.gv_chunk_end) {
    int k = gv.gv_chunk_next++;
    int size = gv.gv_chunksize1[k];
    int start = gv.gv_chunkstart1[k];
    if (k == verdict.first_unindexable_chunk) {
      if (gp.gp_progress) progress.printer.break_line();
      unindexable_chunk_error(gp);
    }

    double m = gp.gp_select_chunk ? size : gv.gv_size1;
    int threshold = threshold_score(gp.gp_K, gp.gp_lambda, m, gv.gv_size2, gp.gp_evalue);

    if (gp.gp_progress) {
      std::lock_guard<std::mutex> lock(watch.mutex);
      watch.running = (gp.gp_reverse != 1) + (gp.gp_reverse != 0);
      watch.stage[0] = gp.gp_reverse != 1 ? strand_stage::scanning : strand_stage::idle;
      watch.stage[1] = gp.gp_reverse != 0 ? strand_stage::scanning : strand_stage::idle;
    }
    if (gp.gp_reverse != 1) {
      prepare(forward, gv.gv_data1 + start, size, 0, threshold, k);
      start_worker(s, forward);
    }
    if (gp.gp_reverse != 0) {
      prepare(reverse, gv.gv_data_rev + start, size, 1, threshold, k);
      start_worker(s, reverse);
    }
    if (gp.gp_progress) progress.wait_for_workers(k, forward, reverse);
    if (gp.gp_reverse != 1) forward.worker_thread.join();
    if (gp.gp_reverse != 0) reverse.worker_thread.join();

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
  if (gp.gp_progress) progress.printer.finish(progress.chunk_count, progress.elapsed());
}

}  // namespace vesk
