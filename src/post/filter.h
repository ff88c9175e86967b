// Filtering of a worker's alignments by score and trinucleotide entropy; the survivors get
// their statistics, entropy and mutual information.
#pragma once

#include <cstdint>

#include "core/sequences.h"
#include "stats/scoring.h"

namespace vesk {

struct MA;
struct feature;

// What the filter reads besides the worker's records.
struct filter_settings {
  alignment_scoring scoring{};       // for the re-alignment of the gapped regions
  double entropy_limit = 2.8;        // -e
  double* const* word_prob = nullptr;  // 64 x 64 expected trinucleotide pairs (gv_word_prob)
  sequence_view second;              // the scanned file: a record's second-sequence codes
};

void filter_list(const filter_settings& s, feature& f);
// 1 to drop the record, 0 to keep it.
int filter_test(const filter_settings& s, feature& f, MA& m, const std::uint8_t* codes1,
                const std::uint8_t* codes2);

}  // namespace vesk
