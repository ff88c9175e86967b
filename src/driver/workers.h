// The chunk loop and the strand workers.
#pragma once

namespace vesk {

struct feature;

// Runs the schedule gv_chunk_next .. gv_chunk_end - 1, leaving every alignment in the
// result list.
void chunk_loop();

// The body of one strand worker: scan, regroup, filter, sort.
void worker(feature& f);

}  // namespace vesk
