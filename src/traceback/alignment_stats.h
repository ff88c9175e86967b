// The statistics of one alignment record: mismatches by kind and codon position, gap
// columns, runs and letters, and the trinucleotide tables of the worker.
#pragma once

#include <cstdint>

#include "seeds/records.h"
#include "stats/scoring.h"

namespace vesk {

struct feature;

// Adds the counts of every column of `ma` into its ten statistics fields and into the four
// trinucleotide tables of `f`; the caller zeroes both first.
void alignment_statistics(const alignment_scoring& sc, const std::uint8_t* codes1,
                          const std::uint8_t* codes2, MA& ma, feature& f);

}  // namespace vesk
