// Hit assembly: every chain of tuples becomes zero or more alignment records through gap
// bridging, X-drop extension, the score threshold, the -O limit and the entropy filter.
#pragma once

#include <cstdint>
#include <vector>

#include "seeds/search_settings.h"

namespace vesk {

struct feature;
struct tuple;
struct tuple_list;

// Assembles every non-empty tuple list of the feature, in list order, and removes it; the
// empty first element stays. Runs on the worker, after the inner thread has been joined.
void FlushTupleLists(const search_settings& s, const std::uint8_t* first, int first_size,
                     const std::uint8_t* second, int second_size, feature& f);

// What the scan hands to the inner assembly thread: the scan position and the last tuple list
// as they stood when the thread was started.
struct closed_flush_task {
  const search_settings* settings;
  feature* f;
  int scan_pos;
  tuple_list* last;
  // The two sequences of the scan in progress: the indexed chunk and the scanned chunk.
  const std::uint8_t* first;
  int first_size;
  const std::uint8_t* second;
  int second_size;
};
// The inner thread's pass: assembles and removes the lists before `last` whose tuples all end
// before scan_pos - rho_delta, on the two sequences of the task; the fifth list found still
// open ends the pass. It reads neither f.pos nor f.tl_last, which the scan keeps writing.
void FlushClosedTupleLists(const closed_flush_task& task);

// Consumes the tuples of one chain: each ends in an MA of the feature or is released.
int TupleListToMA(const search_settings& s, tuple_list& list, const std::uint8_t* first, int first_size,
                  const std::uint8_t* second, int second_size, feature& f);

// Counts a candidate score by bit length; past max_output candidates of one length (-O),
// raises the threshold to the top of that length and notes the new value in
// f.raised_thresholds, for report_raised_thresholds.
void CheckOutputLimit(feature& f, int score, int max_output);

// The -O warnings of one chunk, "\n* Warning : \"-O limit reached => increasing score
// threshold\" \nthe score threshold is now = N\n" for each raise, written once both strands
// have scanned it: the raises of the two strands merged by value, the forward strand's first
// among equal values. Written as they happened, two strands running at once would order them
// by thread timing; merged, they come in the order of two strands going at the same pace.
void report_raised_thresholds(const std::vector<int>& forward, const std::vector<int>& reverse);

// For a before b in a chain (diag relative to diag_offset): shortens both by their overlap,
// or, when b ends before a starts, warns on standard error and leaves both unchanged.
void RESOLVE_OVERLAPS(tuple& a, tuple& b, int diag_offset);

}  // namespace vesk
