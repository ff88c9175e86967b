#include "driver/workers.h"

#include <cstdio>
#include <ctime>

#include "core/feature.h"
#include "core/messages.h"
#include "driver/globals.h"
#include "input/transforms.h"
#include "post/filter.h"
#include "post/regroup.h"
#include "post/sort_merge.h"
#include "seeds/scan.h"
#include "stats/karlin.h"

namespace vesk {

namespace {

// One progress step: the worker that brings the step's counter up to the number of strands
// writes the step's message, so that with two strands it appears once, after both.
void progress_step(int step, const char* message) {
  if (gp.gp_select_chunk == 0) return;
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
  f.dot_budget = chunk_dot_budget(gp.gp_select_chunk, gp.gp_reverse, gv.gv_dots, chunk);
  f.diag_offset = 0;
  f.ma_first = nullptr;
  f.ma_last = nullptr;
  f.pos = 0;
  f.chunk = 0;
}

void start_worker(const run_settings& s, feature& f) {
  f.worker_thread.run([&s, &f] { worker(s, f); });
}

}  // namespace

void worker(const run_settings& s, feature& f) {
  if (!s.self_scans) {
    Assemble(s.search, f.data, f.size, s.second, f, s.second_windows.get());
  } else if (f.reverse) {
    AssembleSelfReverse(s.search, f.data, s.first.chunk(f.query_chunk), f.size, f);
  } else {
    AssembleSelf(s.search, f.data, f.size, f);
  }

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
}

void chunk_loop(const run_settings& s, const input_verdict& verdict) {
  feature& forward = *gv.gv_feature[0];
  feature& reverse = *gv.gv_feature[1];
  while (gv.gv_chunk_next < gv.gv_chunk_end) {
    int k = gv.gv_chunk_next++;
    int size = gv.gv_chunksize1[k];
    int start = gv.gv_chunkstart1[k];
    if (k == verdict.first_unindexable_chunk) unindexable_chunk_error(gp);

    double m = gp.gp_select_chunk ? size : gv.gv_size1;
    int threshold = threshold_score(gp.gp_K, gp.gp_lambda, m, gv.gv_size2, gp.gp_evalue);

    if (gp.gp_reverse != 1) {
      prepare(forward, gv.gv_data1 + start, size, 0, threshold, k);
      start_worker(s, forward);
    }
    if (gp.gp_reverse != 0) {
      prepare(reverse, gv.gv_data_rev + start, size, 1, threshold, k);
      start_worker(s, reverse);
    }
    if (gp.gp_reverse != 1) forward.worker_thread.wait();
    if (gp.gp_reverse != 0) reverse.worker_thread.wait();

    ma_range chunk_list = merge_strands(s.sort, forward, reverse);
    if (gp.gp_sort_mode >= 5)
      chunk_list = radix_sort_MA(s.sort, chunk_list.head, chunk_list.tail, 1 << 30, true);
    MergeSort_MALists(s.sort, gv.gv_result_head, gv.gv_result_tail, chunk_list.head, chunk_list.tail);
  }
}

}  // namespace vesk
