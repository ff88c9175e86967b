// The rules that tie options together, or options to the input files, each with its message.
// The command line checks every option on its own as it reads it; these rules need more than
// one value, so they run once the values exist: the options' own rule right after the command
// line, the rules on the input in one pass once the files are read. Their errors are raised
// as run_failure, before the search starts.
#pragma once

#include "core/params.h"

namespace vesk {

// -m and -a with the lightest seed of -p must give a chaining distance: `rho` as compute_rho
// returned it. Fails with a message naming -m and the seed when it does not.
void check_chaining_distance(const parameter_record& p, int rho);

// What the options ask of the input files.
struct input_verdict {
  bool selection_missing = false;  // -S names a chunk beyond the first file's
  // Chunks of the schedule shorter than the smallest seed span: they hold no window to index
  // (nor, as chunks of the second sequence, to scan).
  int short_chunks = 0;
  int first_short_chunk = -1;
  int scheduled_chunks = 0;
  // With --chunks: some chunk of the whole file, inside the range or not, can be indexed.
  bool searchable_in_file = false;
};
input_verdict check_input(const parameter_record& p, const run_state_record& v);

// The errors of the verdict: a selection beyond the first file, and a schedule of nothing but
// short chunks (the one -S selects, or every chunk of the file).
void check_schedule(const parameter_record& p, const input_verdict& verdict);
[[noreturn]] void selection_error(const parameter_record& p);
[[noreturn]] void unindexable_chunk_error(const parameter_record& p);

// Short chunks among others are skipped: one warning for the run, with their number and the
// first one's name and number. Nothing when there is none.
void short_chunks_warning(const parameter_record& p, const run_state_record& v, const input_verdict& verdict);

}  // namespace vesk
