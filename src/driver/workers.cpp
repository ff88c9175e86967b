#include "driver/workers.h"

#include <cstdio>
#include <mutex>
#include <vector>

#include "core/feature.h"
#include "core/messages.h"
#include "driver/globals.h"
#include "input/transforms.h"
#include "post/filter.h"
#include "post/regroup.h"
#include "post/sort_merge.h"
#include "seeds/assembly.h"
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

// The end of the batch that starts at `begin`: at least one chunk, never the unindexable one
// (whose error must end the run before anything after it is searched).
int batch_end(int begin, int end, int unindexable) {
  int k = begin + 1;
  long long letters = gv.gv_chunksize1[begin];
  while (k < end && k != unindexable && k - begin < batch_chunks && letters + gv.gv_chunksize1[k] <= batch_letters) {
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
      prepare(f, data + gv.gv_chunkstart1[e.chunk], gv.gv_chunksize1[e.chunk], reverse, e.threshold, e.chunk);
      search_chunk(s, f);
      scanned(batch, e, f);
      post_process_chunk(s, f);
      (reverse ? e.reverse_first : e.forward_first) = f.ma_first;
      (reverse ? e.reverse_last : e.forward_last) = f.ma_last;
    }
  });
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

void chunk_loop(const run_settings& s, const input_verdict& verdict) {
  feature& forward = *gv.gv_feature[0];
  feature& reverse = *gv.gv_feature[1];
  chunk_batch batch;
  while (gv.gv_chunk_next < gv.gv_chunk_end) {
    if (gv.gv_chunk_next == verdict.first_unindexable_chunk) unindexable_chunk_error(gp);
    const int begin = gv.gv_chunk_next;
    const int end = batch_end(begin, gv.gv_chunk_end, verdict.first_unindexable_chunk);
    gv.gv_chunk_next = end;
    batch.entries.clear();
    for (int k = begin; k < end; ++k) {
      double m = gp.gp_select_chunk ? gv.gv_chunksize1[k] : gv.gv_size1;
      batch.entries.push_back({k, threshold_score(gp.gp_K, gp.gp_lambda, m, gv.gv_size2, gp.gp_evalue), {}});
    }

    if (gp.gp_reverse != 1) start_strand(s, forward, gv.gv_data1, 0, batch);
    if (gp.gp_reverse != 0) start_strand(s, reverse, gv.gv_data_rev, 1, batch);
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
      MergeSort_MALists(s.sort, gv.gv_result_head, gv.gv_result_tail, chunk_list.head, chunk_list.tail);
    }
  }
  // The last charges may have skipped the clock: what they left goes to post-processing.
  if (gp.gp_reverse != 1) charge_time(forward, forward.time_postproc, true);
  if (gp.gp_reverse != 0) charge_time(reverse, reverse.time_postproc, true);
}

}  // namespace vesk
