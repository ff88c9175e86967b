// The chunk loop and the strand workers.
#pragma once

#include "driver/settings.h"

namespace vesk {

struct feature;

// Runs the schedule gv_chunk_next .. gv_chunk_end - 1, leaving every alignment in the result
// list. Chunks shorter than the smallest seed span are skipped.
void chunk_loop(const run_settings& s);

// The body of one strand worker: scan, regroup, filter, sort.
void worker(const run_settings& s, feature& f);

}  // namespace vesk
