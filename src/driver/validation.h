// The rules that tie options together, or options to the input files, each with its message.
// The command line checks every option on its own as it reads it; these rules need more than
// one value, so they run once the values exist: the options' own rule right after the command
// line, the rules on the input in one pass once the files are read.
#pragma once

#include "core/params.h"

namespace vesk {

// -m and -a with the lightest seed of -p must give a chaining distance: `rho` as compute_rho
// returned it. Ends the process with a message naming -m and the seed when it does not.
void check_chaining_distance(const parameter_record& p, int rho);

// What the options ask of the input files.
struct input_verdict {
  bool selection_missing = false;    // -S names a chunk beyond the first file's
  int first_unindexable_chunk = -1;  // first chunk of the schedule shorter than the smallest seed span
};
input_verdict check_input(const parameter_record& p, const run_state_record& v);

// The two errors of the input verdict, raised where the run meets them: the selection before
// the search starts, a chunk too short to index when the chunk loop reaches it (after the
// chunks before it were searched).
[[noreturn]] void selection_error(const parameter_record& p);
[[noreturn]] void unindexable_chunk_error(const parameter_record& p);

}  // namespace vesk
