// The chunk loop and the strand workers.
#pragma once

#include "driver/settings.h"
#include "driver/validation.h"

namespace vesk {

struct feature;

// Runs the schedule gv_chunk_next .. gv_chunk_end - 1, leaving every alignment in the result
// list. Raises the verdict's unindexable chunk when the schedule reaches it.
void chunk_loop(const run_settings& s, const input_verdict& verdict);

// The body of one strand worker: scan, regroup, filter, sort.
void worker(const run_settings& s, feature& f);

}  // namespace vesk
