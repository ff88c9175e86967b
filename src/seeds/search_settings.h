// What the search of one chunk reads besides the sequences and its work record: derived once
// per run by the driver, before any worker starts, and read-only from then on. A test builds
// one as it likes; workers that run at once may each hold their own copy.
#pragma once

#include <vector>

#include "extend/bridge_bound.h"
#include "seeds/key_list.h"
#include "seeds/seed_pattern.h"
#include "stats/scoring.h"

namespace vesk {

// The hits of a scan through the index of the second sequence are listed a slice of it at a
// time, so that a chunk's list never holds all of them (a 100 kb contig has a million). A slice
// holds about `words` hits (16 bytes each with the sort's work space, in each of the chunks
// searched at once), however many keys the chunk has: a key is read again for every slice it
// has positions in, but that read costs no more than listing one of its positions. Tests make
// it small to put many seams between slices. Each thread keeps the arrays of its largest
// slice, so the size counts once per thread: with 15 threads on the SJM180 contigs, slices of
// 16 384 hits hold 8 MiB less at the peak than slices of 65 536, at the same processor time.
struct listed_slicing {
  int words = 1 << 14;
};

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
