// What the search of one chunk reads besides the sequences and its work record: derived once
// per run by the driver, before any worker starts, and read-only from then on. A test builds
// one as it likes; workers that run at once may each hold their own copy.
#pragma once

#include <algorithm>
#include <bit>
#include <vector>

#include "extend/bridge_bound.h"
#include "seeds/key_list.h"
#include "seeds/seed_pattern.h"
#include "stats/scoring.h"

namespace vesk {

// The hits of a scan through the index of the second sequence are listed a slice of it at a
// time, so that a chunk's list never holds all of them (a 100 kb contig has a million): a slice
// holds about `words` hits, sorted into scan order on their own. The chunk's keys are read once
// for every round of slices they have positions in, a round holding about `round_words` hits
// (one slice when that is fewer), and such a read, at a random place of the index, costs more
// than listing a position: longer rounds read the keys less often, but each thread holds a
// round's hits at once (8 bytes each). Tests make both small to put many seams between slices
// and rounds.
struct listed_slicing {
  int words = 1 << 14;
  int round_words = 0;
};

// The slicing of a run of `threads` threads: rounds of up to 2^19 hits among all the threads,
// and slices of 4 096 hits, where that gives each thread rounds of 2^16 hits or more (eight
// threads or fewer); with more threads, one round a slice of 16 384 hits, which keeps the peak
// of 15 threads on the SJM180 contigs below blastn's.
inline listed_slicing listed_slicing_for(int threads) {
  const int per_thread = static_cast<int>(std::bit_floor(static_cast<unsigned>((1 << 19) / std::max(1, threads))));
  if (per_thread < (1 << 16)) return {};
  return {1 << 12, per_thread};
}

struct search_settings {
  alignment_scoring scoring{};  // the matrix, the gap costs and delta, the band half-width
  int xdrop = 25;               // -X
  int rho = 0;                  // how far apart two seed hits of one chain may lie
  int rho_delta = 0;            // rho + delta + 1: a chain that ends this far behind the scan is closed
  int max_abs_cost = 0;         // the price of each position where two runs of a chain overlap
  double entropy_limit = 2.8;   // -e: smallest trinucleotide entropy of an alignment, both sides
  int max_output = 1000000;     // -O: candidates of one bit length before the threshold is raised
  int tandem = 16;              // -T: nearest pair of positions a self comparison may align
  int hit_criterion = 2;        // -c: seed hits that make a hit
  double trim = 0.001;          // -t: trim coefficient of over-represented keys
  int min_span = 0;             // smallest span: the size given to the first tuple of a chain
  std::vector<compiled_seed> seeds;  // every pattern of -p, compiled once, in pattern order
  std::vector<int> delta_shift;      // initialise_deltashift's table for scoring.delta

  // The layout of the chunk's key lists; automatic takes the sparse one for a key space far
  // larger than the chunk. Tests and benchmarks set one to compare the two.
  key_layout key_lists = key_layout::automatic;
  // False: the scan does all the work of the plain routine (every window visited, every
  // neighbour diagonal searched, a pass handed over at every period) instead of skipping what
  // provably changes nothing. The results are the same; tests and benchmarks compare them.
  bool scan_shortcuts = true;
  listed_slicing listed_slices;
  // The matrix folded for the bridges' upper bound, which settles most bridges that the
  // assembly only compares with a value; with no table (the default of a record a test
  // builds) every bridge is computed exactly. The results are the same either way.
  bridge_bound_table bridge_bounds;
};

}  // namespace vesk
