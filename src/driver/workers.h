// The chunk loop and the strand workers.
#pragma once

#include "driver/settings.h"

namespace vesk {

struct feature;

// Runs the schedule gv_chunk_next .. gv_chunk_end - 1, leaving every alignment in the result
// list. Chunks shorter than the smallest seed span are skipped.
void chunk_loop(const run_settings& s);

// The two halves of one strand's work on one chunk: the scan (whose -O raises the chunk loop
// reports), then regroup, filter and sort.
void search_chunk(const run_settings& s, feature& f);
void post_process_chunk(const run_settings& s, feature& f);

}  // namespace vesk
