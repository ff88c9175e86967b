// The settings of every stage, derived from the parameter and run-state records in one pass
// once the files are read and their statistics known, then handed down read-only.
#pragma once

#include <cstdint>
#include <memory>

#include "core/params.h"
#include "core/sequences.h"
#include "output/display.h"
#include "output/overview.h"
#include "post/filter.h"
#include "post/regroup.h"
#include "post/sort_merge.h"
#include "seeds/scan.h"
#include "seeds/search_settings.h"

namespace vesk {

struct run_settings {
  sequence_view first;                          // the first file, forward strand
  const std::uint8_t* first_reverse = nullptr;  // its reverse strand, each chunk in place; null with -r 0
  sequence_view second;                         // the second file, or the first again
  // One file of one chunk is compared with itself by the self scans; anything else scans the
  // whole second file.
  bool self_scans = false;
  // Only one file given: each first-file chunk is also a chunk of the second sequence.
  bool one_file = false;

  search_settings search;
  // The second file's windows by key, when some scheduled chunk is small enough to find its
  // hits through it (see index_for_small_chunks); null otherwise.
  std::shared_ptr<const second_index> second_windows;
  regroup_settings regroup;
  filter_settings filter;
  sort_settings sort;
  display_settings display;
  overview_settings overview;  // the dot plot and the summary
};

// The start-up values that the command line may overwrite: the sort functions of the default
// sort code and the substitution matrix built from the default costs.
void set_start_up_values(parameter_record& p);

// Before the files are read: the rates as fractions, then rho (checked), delta and
// rho + delta + 1, into the run-state record.
void derive_chaining_distances(parameter_record& p, run_state_record& v);

// Everything else the stages read: the shift table, the compiled seeds with the run's mask,
// the scoring, the windows, the sort order and the output format.
run_settings derive_run_settings(const parameter_record& p, const run_state_record& v);

// Builds s.second_windows when a first-file chunk of the schedule gv_chunk_next ..
// gv_chunk_end - 1 would read it: one index per run, shared by every chunk and strand.
void index_for_small_chunks(run_settings& s, const run_state_record& v);

}  // namespace vesk
